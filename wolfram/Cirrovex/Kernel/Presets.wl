(* ::Package:: *)

(* Volumes as bytes and transfer functions as tables, made exactly as the
   Python client makes them (client/cirrovex/data.py, presets.py), so that a
   volume shown from either looks the same. Loaded by Cirrovex.wl into
   Cirrovex`Private`. *)

(* Each preset is a look: control points {value, r, g, b, a}, linear between
   them and constant beyond the ends, and the density, compositing mode and
   brightness they were made for. "Relative" points sit at fractions of the
   value window (0 its low end, 1 its high end), the others at data values
   (the CT presets in Hounsfield units: air -1000, lung -900 to -500, fat
   -120 to -60, soft tissue 20 to 60, contrast 200 to 500, bone 300 and up). *)
$presets = <|
  (* Bone ivory and opaque, lit; everything softer than about 200 HU clear. *)
  "ct-bone" -> <|"Relative" -> False, "Density" -> 0.3, "Mode" -> "Shaded", "Brightness" -> 1.3,
    "Points" -> {
    {180, 0.9, 0.8, 0.65, 0.0}, {300, 0.95, 0.85, 0.7, 0.25},
    {500, 1.0, 0.93, 0.8, 0.8}, {900, 1.0, 0.97, 0.9, 1.0}}|>,
  (* Fat faint yellow, muscle and organs red, bone white; air and lung clear. *)
  "ct-soft-tissue" -> <|"Relative" -> False, "Density" -> 0.1, "Mode" -> "Composite", "Brightness" -> 1.0,
    "Points" -> {
    {-400, 0.8, 0.6, 0.4, 0.0}, {-120, 0.9, 0.75, 0.45, 0.015},
    {-60, 0.9, 0.75, 0.45, 0.015}, {0, 0.75, 0.3, 0.25, 0.02},
    {40, 0.8, 0.3, 0.25, 0.12}, {150, 0.9, 0.5, 0.4, 0.3},
    {300, 1.0, 0.95, 0.85, 0.8}, {700, 1.0, 1.0, 0.95, 1.0}}|>,
  (* Lung pale blue and thin, vessels and airway walls pink, the chest wall
     faint; the air inside and outside clear. *)
  "ct-lung" -> <|"Relative" -> False, "Density" -> 0.1, "Mode" -> "Composite", "Brightness" -> 1.2,
    "Points" -> {
    {-950, 0.5, 0.6, 0.9, 0.0}, {-850, 0.55, 0.65, 0.95, 0.03},
    {-600, 0.7, 0.75, 0.95, 0.08}, {-300, 0.95, 0.55, 0.55, 0.3},
    {0, 0.95, 0.45, 0.4, 0.15}, {100, 0.9, 0.5, 0.45, 0.05},
    {300, 1.0, 0.95, 0.85, 0.3}}|>,
  (* Contrast-filled vessels red and opaque, bone ivory behind them; soft
     tissue and unenhanced blood clear. *)
  "ct-angio" -> <|"Relative" -> False, "Density" -> 0.5, "Mode" -> "Shaded", "Brightness" -> 1.3,
    "Points" -> {
    {120, 0.8, 0.1, 0.1, 0.0}, {180, 0.85, 0.15, 0.1, 0.4},
    {350, 1.0, 0.3, 0.2, 0.9}, {550, 1.0, 0.8, 0.6, 0.9},
    {900, 1.0, 0.95, 0.85, 1.0}}|>,
  (* A whole T1 head scaled over its range: grey matter pink and white matter
     cream, lit, so that the brain's surface shows its folds; the scalp's fat
     and the darker skin, bone and fluid clear. *)
  "mr-t1" -> <|"Relative" -> True, "Density" -> 0.3, "Mode" -> "Shaded", "Brightness" -> 1.3,
    "Points" -> {
    {0.20, 0.8, 0.5, 0.45, 0.0}, {0.26, 0.85, 0.55, 0.5, 0.05},
    {0.31, 0.9, 0.6, 0.55, 0.5}, {0.38, 1.0, 0.85, 0.75, 0.9},
    {0.46, 1.0, 0.93, 0.82, 1.0}, {0.50, 1.0, 0.9, 0.6, 0.0},
    {1.00, 1.0, 0.8, 0.3, 0.0}}|>,
  (* Black and clear at the window's low end to white and opaque at its high end. *)
  "grey-ramp" -> <|"Relative" -> True, "Density" -> 0.05, "Mode" -> "Composite", "Brightness" -> 1.0,
    "Points" -> {
    {0.0, 0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 1.0, 1.0, 1.0}}|>
|>;

$CirrovexPresets = Keys[$presets];

realQ[x_] := (IntegerQ[x] || Head[x] === Real || Head[x] === Rational) && Im[x] == 0

windowQ[{lo_?realQ, hi_?realQ}] := lo <= hi
windowQ[_] := False

(* ---- byte scaling ---- *)

(* Lo to 0, hi to 255, halves up, clamped: the same arithmetic in machine
   reals as the client's, so the same bytes. *)
toBytes[a_, {lo_, hi_}] := If[hi > lo,
  Floor[Clip[(a - lo) * (255. / (hi - lo)), {0., 255.}] + 0.5],
  255 * UnitStep[a - lo]]

(* The window that maps data whole: the byte types' own range, else the
   data's smallest and largest value. *)
dataWindow[a_List] := If[Flatten[a] === {}, {0, 1}, {Min[a], Max[a]}]

(* A 3-D volume as {array of reals or integers, its own window}, or $Failed. *)
volumeArray[na_NumericArray] := volumeArray[Normal[na], NumericArrayType[na]]
volumeArray[a_List] := volumeArray[a, None]
(* A packed array of integers or reals needs no test of each value. *)
packedRealQ[a_] := TrueQ[Developer`PackedArrayQ[a, Integer]] || TrueQ[Developer`PackedArrayQ[a, Real]]

volumeArray[a_List, type_] := Which[
  ! ArrayQ[a, 3], $Failed,
  packedRealQ[a], {a, If[type === "UnsignedInteger8", {0, 255}, dataWindow[a]]},
  ArrayQ[a, 3, MatchQ[#, True | False] &], {Boole[a], {0, 1}},
  ! ArrayQ[a, 3, realQ], $Failed,
  type === "UnsignedInteger8", {a, {0, 255}},
  True, {a, dataWindow[a]}]
volumeArray[___] := $Failed

CirrovexByteVolume[data_] := Module[{v = volumeArray[data]},
  If[v === $Failed, Message[Cirrovex::data, Short[data]]; Return[$Failed]];
  CirrovexByteVolume[data, Last[v]]]
CirrovexByteVolume[data_, window_] := Module[{v = volumeArray[data]},
  If[v === $Failed, Message[Cirrovex::data, Short[data]]; Return[$Failed]];
  If[! windowQ[window], Message[Cirrovex::window, window]; Return[$Failed]];
  NumericArray[toBytes[First[v], window], "UnsignedInteger8"]]

(* ---- transfer functions ---- *)

(* Linear between the points, constant beyond the ends; the client's
   numpy.interp in the same order of operations. *)
interpolate[xs_List, ys_List, x_] := Which[
  x <= First[xs], First[ys],
  x >= Last[xs], Last[ys],
  True, With[{j = LengthWhile[xs, # <= x &]},
    (ys[[j + 1]] - ys[[j]]) / (xs[[j + 1]] - xs[[j]]) * (x - xs[[j]]) + ys[[j]]]]

(* Entry i holds the colour at the value of its texel centre, lo + (i + 0.5)
   / n * (hi - lo), as the volume's bytes are mapped. *)
texelFractions[n_Integer] := (Range[0, n - 1] + 0.5) / n

presetTable[name_String, {lo_, hi_}, n_Integer] := Module[{p = $presets[name], values, t},
  values = If[p["Relative"], texelFractions[n], lo + texelFractions[n] * (hi - lo)];
  t = Transpose[Table[
    With[{xs = p["Points"][[All, 1]], ys = p["Points"][[All, c]]}, interpolate[xs, ys, #] & /@ values],
    {c, 2, 5}]];
  (* The end bytes stand for everything beyond the window: air clamped up to
     a narrow window's low end stays clear, bone clamped down to its high end
     opaque. They take the colours beyond the preset's ends. *)
  If[p["Relative"], t,
    ReplacePart[t, {1 -> Rest[First[p["Points"]]], -1 -> Rest[Last[p["Points"]]]}]]]

(* The render parameters a preset was made for. *)
presetLook[name_String] := KeyTake[$presets[name], {"Density", "Mode", "Brightness"}]

(* A colour function over 0..1: its colour, and alpha from its opacity when
   it gives one, else the value itself (low values clear, as grey-ramp). *)
colorEntry[c_, x_] := Module[{rgb = Quiet[ColorConvert[c, "RGB"]]},
  Which[
    MatchQ[rgb, RGBColor[_?realQ, _?realQ, _?realQ, _?realQ]], N[List @@ rgb],
    MatchQ[rgb, RGBColor[_?realQ, _?realQ, _?realQ]], N[Append[List @@ rgb, x]],
    True, $Failed]]

rgbaTableQ[t_] := MatrixQ[t, realQ] && Length[t] >= 1 && Last[Dimensions[t]] === 4

CirrovexTransferFunction[spec_, window_] := CirrovexTransferFunction[spec, window, 256]
CirrovexTransferFunction[spec_, window_, n_Integer?Positive] := Catch[
  If[! windowQ[window], Message[Cirrovex::window, window]; Throw[$Failed]];
  Which[
    StringQ[spec] && KeyExistsQ[$presets, spec], presetTable[spec, window, n],
    StringQ[spec], Message[Cirrovex::preset, spec, $CirrovexPresets]; $Failed,
    rgbaTableQ[spec], N[spec],
    ListQ[spec], Message[Cirrovex::tf, Short[spec]]; $Failed,
    True, Module[{t = MapThread[colorEntry, {spec /@ texelFractions[n], texelFractions[n]}]},
      If[MemberQ[t, $Failed], Message[Cirrovex::tf, spec]; $Failed, t]]]]
