(* ::Package:: *)

(* Cirrovex: launch the volume renderer, show a volume, take its frames.
   This file declares the public symbols and their messages; the work is in
   the files it loads: Link.wl (bytes, frames, the proof of the link secret),
   Presets.wl (byte scaling and transfer functions), Handshake.wl (turning
   the program's install handshake into definitions), Session.wl (launch,
   calls, frames, close) and Show.wl (a volume in one call). *)

BeginPackage["Cirrovex`"];

CirrovexLaunch::usage =
  "CirrovexLaunch[opts] starts the Cirrovex program, connects to it and defines the functions it installs (SubmitByteVolume, SubmitTransferFunction, ..., and with \"Extended\" -> True also GetFrame, SubmitView, ...); it returns a CirrovexSession. Options: Method -> \"Socket\" (our link over a loopback TCP socket, the default) or \"Install\" (a program built against the vendor's link library), \"Window\" -> True (False: no window, the frames come from CirrovexFrame), \"Program\" -> path, \"Extended\" -> True, \"Timeout\" -> seconds per answer, \"ConnectTimeout\" -> seconds, \"Arguments\" -> {more command-line arguments}.";

CirrovexSession::usage =
  "CirrovexSession[...] is a running Cirrovex program and its link, as CirrovexLaunch returns it. In a notebook it shows the current frame. session[\"Name\", args...] calls the function Name that this session's program installed, checked against its pattern; session[\"Functions\"] lists them; session[\"Usage\", \"Name\"] gives a usage text.";

CirrovexShow::usage =
  "CirrovexShow[data, opts] starts Cirrovex and shows data, an Image3D, a 3-D array of numbers (integer or real, any range; True and False become 0 and 1) or a NumericArray; it returns the CirrovexSession. CirrovexShow[session, data, opts] shows data in a running session. Options: \"ValueWindow\" -> {lo, hi} (the values mapped to bytes 0 and 255; default the data's range), \"VoxelSpacing\" -> {s0, s1, s2} (first index first; default from an Image3D's metadata, else 1), \"TransferFunction\" -> a preset name (see $CirrovexPresets), a list of {r, g, b, a} entries or a function, ColorFunction -> f, and the options of CirrovexLaunch.";

CirrovexFrame::usage =
  "CirrovexFrame[session] gives the frame the session renders, the picture its window shows, as an RGB Image (top row first). It needs the extended functions (\"Extended\" -> True, the default).";

CirrovexClose::usage =
  "CirrovexClose[session] ends the session: a terminate message, the link closed, and the program stopped if it has not ended by itself within two seconds.";

CirrovexTransferFunction::usage =
  "CirrovexTransferFunction[spec, {lo, hi}] gives the n x 4 table of {r, g, b, a} reals that Cirrovex takes for a volume mapped to bytes over the value window {lo, hi}. spec is a preset name (see $CirrovexPresets), a list of {r, g, b, a} entries, or a color function f, applied to 0 at lo up to 1 at hi (its opacity, or else the value itself, gives alpha). CirrovexTransferFunction[spec, {lo, hi}, n] gives n entries (256 by default).";

CirrovexByteVolume::usage =
  "CirrovexByteVolume[data, {lo, hi}] maps an array of numbers to bytes as CirrovexShow does: lo to 0, hi to 255, linearly, rounded to the nearest byte (halves up) and clamped; it gives a NumericArray of \"UnsignedInteger8\". A window of one value (lo == hi) maps the values from it up to 255 and those below to 0. CirrovexByteVolume[data] maps the data's own range.";

$CirrovexPresets::usage =
  "$CirrovexPresets lists the names of the transfer-function presets: \"ct-bone\" and \"ct-soft-tissue\" (control points in Hounsfield units), \"mr-t1\" and \"grey-ramp\" (at fractions of the value window).";

$CirrovexSession::usage =
  "$CirrovexSession is the session that the installed functions (SubmitByteVolume, GetFrame, ...) call: the one launched last.";

Cirrovex::usage = "Cirrovex is the symbol that the messages of the Cirrovex package are attached to (Cirrovex::nostart, Cirrovex::link, ...).";

(* The functions a program installs. Their definitions and usage texts come
   from the program itself, at CirrovexLaunch; declared here so that they
   live in this context and are known before the first launch. *)
{SubmitByteVolume, SubmitTransferFunction, SubmitClippingBox, SubmitViewMatrix,
 SubmitVolumeMotion, SubmitBackground, CUDADeviceProperties, SubmitRenderParameters,
 SubmitVoxelSpacing, SubmitView, ResetView, SubmitWindowSize, GetFrame, GetState,
 SubmitRenderMode, SubmitJitter, SubmitCompositingOrder, SubmitOrientation};

Cirrovex::nostart = "Cirrovex could not be started: `1`";
Cirrovex::noprog = "No Cirrovex program was found: `1`. Give its path with \"Program\" -> path, or set the environment variable CIRROVEX_PROGRAM.";
Cirrovex::nodisplay = "There is no X display (DISPLAY is not set) for the window: launch with \"Window\" -> False to render without one and take the pictures with CirrovexFrame.";
Cirrovex::headless = "\"Window\" -> False serves the extended functions: it needs \"Extended\" -> True.";
Cirrovex::method = "Method -> `1` is neither \"Socket\" nor \"Install\".";
Cirrovex::nornd = "No source of secure random bytes (`1`) could be read; the link secret cannot be made.";
Cirrovex::auth = "The program on the link could not prove the link secret: it is not the program that was launched. Nothing but the proof exchange was sent to it.";
Cirrovex::link = "The link to Cirrovex failed: `1`";
Cirrovex::handshake = "The program's install handshake is not understood: `1`";
Cirrovex::closed = "The session `1` is closed.";
Cirrovex::notinstalled = "The program of session `2` did not install `1`. (\"Extended\" -> True installs the extended functions.)";
Cirrovex::args = "`1` does not match the pattern `2` the program installed it with; nothing was sent.";
Cirrovex::failed = "Cirrovex answered $Failed to `1`: its arguments were refused and nothing changed.";
Cirrovex::aborted = "An abort met `1` in Cirrovex: its values were applied, and the call answered Abort[].";
Cirrovex::reply = "Cirrovex answered `1` with an expression that is not data: `2`.";
Cirrovex::opt = "The option `1` -> `2` is not valid: `3`";
Cirrovex::data = "`1` is not a volume: give an Image3D, a 3-D array of numbers or a NumericArray of rank 3.";
Cirrovex::window = "The value window `1` is not {lo, hi} with real lo <= hi.";
Cirrovex::preset = "There is no preset `1`; there are `2`.";
Cirrovex::tf = "`1` is not a transfer function: give a preset name, a list of {r, g, b, a} reals or a color function.";

Begin["`Private`"];

$installedNames = {SubmitByteVolume, SubmitTransferFunction, SubmitClippingBox, SubmitViewMatrix,
  SubmitVolumeMotion, SubmitBackground, CUDADeviceProperties, SubmitRenderParameters,
  SubmitVoxelSpacing, SubmitView, ResetView, SubmitWindowSize, GetFrame, GetState,
  SubmitRenderMode, SubmitJitter, SubmitCompositingOrder, SubmitOrientation};
Scan[(MessageName[#, "usage"] = SymbolName[#] <>
    " is defined by CirrovexLaunch from the function the Cirrovex program installs; its usage text then comes from the program.") &,
  $installedNames];

$kernelDirectory = DirectoryName[$InputFileName];
Scan[Get[FileNameJoin[{$kernelDirectory, #}]] &,
  {"Link.wl", "Presets.wl", "Handshake.wl", "Session.wl", "Show.wl"}];

End[];

EndPackage[];
