"""Compositing modes on the head MRI (ch2.nii.gz) under the default transfer
function, 512 x 512, 2 threads: ours through `cirrovex-frame --mode
composite|mip|shaded [--jitter]`, and VTK's CPU ray caster in the same run
with shading on and with its maximum-intensity blend (vtk_peer.py's mri,
mri_shaded and mri_mip). Rows of modes cirrovex-frame does not take are
skipped with its error. Today's frame without empty-space skipping, the
bound for maximum intensity, comes from frame_bench --no-skipping.

Run under an X server (bench/render/run.sh modes starts one):
    /usr/bin/python3 bench/render/modes.py BUILD_DIR [frames] [rounds]
"""
import os
import sys

import ours
import volumes
import vtk_peer

MODES = ("composite", "mip", "shaded")
# Our modes and the VTK scene that draws the same kind of frame.
PEERS = {"composite": "mri", "mip": "mri_mip", "shaded": "mri_shaded"}


def ours_ms(build, frames, options):
    """cirrovex-frame's median; frame_bench's for today's frame without
    empty-space skipping (the bound for maximum intensity)."""
    try:
        if options == ["--no-skipping"]:
            return ours.timed(build, volumes.MRI_PATH, frames, options=options).ms, ""
        return ours.frame_ms(build, volumes.MRI_PATH, frames, options=options), ""
    except ours.Refused as e:
        return None, str(e)


def ratio(a, b):
    return f"{a / b:.2f}x" if a and b else "-"


def main():
    build = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    os.environ["CIRROVEX_BUILD"] = os.path.abspath(build)  # peak_rss's, for VTK's runs too

    # The machine is shared: every configuration, ours and VTK's, runs once
    # per round, interleaved, and keeps its fastest median.
    configs = [("as today", []), ("unskipped", ["--no-skipping"])]
    configs += [((mode, jitter), ["--mode", mode] + (["--jitter"] if jitter else []))
                for mode in MODES for jitter in (False, True)]
    mine, refused, theirs = {}, {}, {}
    for _ in range(rounds):
        for key, options in configs:
            if key in refused:
                continue
            ms, error = ours_ms(build, frames, options)
            if ms is None:
                refused[key] = error
            else:
                mine[key] = min(ms, mine.get(key, ms))
        for mode, scene in PEERS.items():
            ms = vtk_peer.measured(frames, scene=scene).ms
            theirs[mode] = min(ms, theirs.get(mode, ms))

    print(f"Head MRI 181 x 217 x 181, default transfer function, 512 x 512, 2 threads; each "
          f"the fastest median of {frames} frames in {rounds} interleaved rounds")
    print(f"{'frame':<34} {'ms':>8}")
    print(f"{'ours, as today (no --mode)':<34} {mine['as today']:8.1f}")
    print(f"{'ours, as today without skipping':<34} {mine['unskipped']:8.1f}")
    for key, options in configs[2:]:
        label = f"ours, {' '.join(options)}"
        if key in mine:
            print(f"{label:<34} {mine[key]:8.1f}")
        elif "--mode" in refused[key] and "--mode" in refused[configs[2][0]] and key != configs[2][0]:
            continue  # not built yet: the first mode's line says so
        else:
            print(f"{label:<34} skipped: {refused[key]}")
    for mode, scene in PEERS.items():
        print(f"{f'VTK 9.1, {scene}':<34} {theirs[mode]:8.1f}")

    def ms(mode, jitter=False):
        return mine.get((mode, jitter))

    print("\nRatios (same run)")
    print(f"  shaded / composite:                      {ratio(ms('shaded'), ms('composite'))}")
    print(f"  mip / composite without skipping:        {ratio(ms('mip'), mine['unskipped'])}")
    print(f"  composite --mode / as today:             {ratio(ms('composite'), mine['as today'])}")
    for mode in MODES:
        print(f"  {mode + ', jitter on / off:':<41}{ratio(ms(mode, True), ms(mode))}")
    for mode in MODES:
        print(f"  {f'VTK / ours, {mode}:':<41}{ratio(theirs[mode], ms(mode))}")
    print(f"  {'VTK / ours as today, composite:':<41}{ratio(theirs['composite'], mine['as today'])}")


if __name__ == "__main__":
    main()
