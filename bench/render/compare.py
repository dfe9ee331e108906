"""Our CPU backend against VTK's CPU ray caster in one run: runs render_bench,
then vtk_peer's scenes, and prints the milliseconds per frame and the ratio.

Run under an X server (bench/render/run.sh starts one):
    /usr/bin/python3 bench/render/compare.py RENDER_BENCH [frames]
"""
import re
import subprocess
import sys

import vtk_peer

LINE = re.compile(
    r"^(?P<name>.+?)\s+(?P<samples>[\d.]+) M samples \| 1 thread:\s+(?P<one>[\d.]+) ms.*?"
    r"\| (?P<threads>\d+) threads:\s+(?P<many>[\d.]+) ms.*?(?P<rate>[\d.]+) M samples/s"
    r" \| scaling (?P<scaling>[\d.]+)x")

# render_bench's frames and the VTK scene that draws the same one.
PEERS = {"synthetic": "synthetic", "MRI": "mri"}


def main():
    bench = sys.argv[1]
    frames = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    out = subprocess.run([bench, str(frames)], check=True, capture_output=True,
                         text=True).stdout
    print(out, end="", flush=True)
    ours = {}
    for line in out.splitlines():
        m = LINE.match(line)
        if m:
            ours[m["name"].split()[0]] = m
    print()
    print(f"{'frame':<12} {'ours, ms':>9} {'VTK, ms':>9} {'VTK / ours':>11} "
          f"{'M samples/s per core':>21} {'1 -> 2 threads':>15}")
    for key, scene in PEERS.items():
        if key not in ours:
            print(f"{key:<12} not rendered by render_bench")
            continue
        m = ours[key]
        vtk_ms = vtk_peer.median_ms(scene, frames)
        many = float(m["many"])
        per_core = float(m["rate"]) / int(m["threads"])
        print(f"{key:<12} {many:9.1f} {vtk_ms:9.1f} {vtk_ms / many:10.2f}x "
              f"{per_core:21.1f} {float(m['scaling']):14.2f}x", flush=True)


if __name__ == "__main__":
    main()
