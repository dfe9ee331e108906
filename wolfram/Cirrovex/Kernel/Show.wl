(* ::Package:: *)

(* A volume shown in one call: scaled to bytes, its spacing and transfer
   function sent, then its bytes. Loaded by Cirrovex.wl into
   Cirrovex`Private`. *)

Options[CirrovexShow] = Join[{"ValueWindow" -> Automatic, "VoxelSpacing" -> Automatic,
  "TransferFunction" -> Automatic, ColorFunction -> Automatic}, Options[CirrovexLaunch]];

(* An Image3D's values in the renderer's index order (ImageData's: slice,
   row, column), its own window, and its voxel spacing where the metadata
   gives one. *)
imageVolume[img_] := Module[{grey = If[ImageChannels[img] > 1, ColorConvert[img, "Grayscale"], img], type},
  type = ImageType[grey];
  {ImageData[grey, type],
   Switch[type, "Bit", {0, 1}, "Byte", {0, 255}, _, Automatic],
   imageSpacing[img]}]

(* Spacing from the image's MetaInformation: a "VoxelSpacing" entry (first
   index first), or DICOM's "PixelSpacing" (row, column) with
   "SpacingBetweenSlices" or "SliceThickness". Automatic when there is none. *)
spacingQ[s_] := VectorQ[s, realQ] && Length[s] === 3 && AllTrue[s, Positive]
imageSpacing[img_] := Module[{meta = Quiet[Options[img, MetaInformation]], m, slice, s},
  m = Quiet[Association[Cases[Flatten[{MetaInformation /. meta /. MetaInformation -> {}}], _Rule | _RuleDelayed]]];
  If[! AssociationQ[m], Return[Automatic]];
  s = Lookup[m, "VoxelSpacing", None];
  If[spacingQ[s], Return[N[s]]];
  slice = Lookup[m, "SpacingBetweenSlices", Lookup[m, "SliceThickness", None]];
  s = Flatten[{slice, Lookup[m, "PixelSpacing", None]}];
  If[spacingQ[s], N[s], Automatic]]

(* data as {values, default window, spacing} or $Failed. *)
showVolume[img_Image3D] := imageVolume[img]
showVolume[other_] := With[{v = volumeArray[other]}, If[v === $Failed, $Failed, Append[v, Automatic]]]

CirrovexShow[data : Except[_CirrovexSession], opts : OptionsPattern[]] := Module[{s, r},
  If[showVolume[data] === $Failed, Message[Cirrovex::data, Short[data]]; Return[$Failed]];
  s = CirrovexLaunch[FilterRules[{opts}, Options[CirrovexLaunch]]];
  If[Head[s] =!= CirrovexSession, Return[$Failed]];
  r = CheckAbort[CirrovexShow[s, data, opts], CirrovexClose[s]; Abort[]];
  If[r === $Failed, CirrovexClose[s]; $Failed, s]]

CirrovexShow[s_CirrovexSession, data_, opts : OptionsPattern[]] := Catch[Module[
  {v = showVolume[data], window, spacing, spec, table, bytes},
  If[v === $Failed, Message[Cirrovex::data, Short[data]]; Throw[$Failed, show]];
  window = Replace[OptionValue["ValueWindow"], Automatic :> Replace[v[[2]], Automatic :> dataWindow[v[[1]]]]];
  If[! windowQ[window], Message[Cirrovex::window, window]; Throw[$Failed, show]];
  spacing = Replace[OptionValue["VoxelSpacing"], Automatic :> v[[3]]];
  If[spacing =!= Automatic && ! spacingQ[spacing],
    Message[Cirrovex::opt, "\"VoxelSpacing\"", spacing, "three reals > 0, first index first"]; Throw[$Failed, show]];
  spec = Replace[OptionValue["TransferFunction"], Automatic :>
    Replace[OptionValue[ColorFunction], Automatic -> "grey-ramp"]];
  table = CirrovexTransferFunction[spec, window];
  If[table === $Failed, Throw[$Failed, show]];
  bytes = NumericArray[toBytes[v[[1]], window], "UnsignedInteger8"];
  (* Spacing first: the new volume keeps the spacing in force. *)
  If[spacing =!= Automatic && check[invoke[s, "SubmitVoxelSpacing", {N[spacing]}]] === $Failed, Throw[$Failed, show]];
  If[check[invoke[s, "SubmitTransferFunction", {table}]] === $Failed, Throw[$Failed, show]];
  If[StringQ[spec] && KeyExistsQ[$presets, spec] && applyLook[s, presetLook[spec]] === $Failed,
    Throw[$Failed, show]];
  If[check[sendVolume[s, bytes]] === $Failed, Throw[$Failed, show]];
  s], show]

check[r_] := If[r === $Failed || r === $Aborted, $Failed, r]

(* A preset's density, brightness and mode, where the program has the
   extended functions; the transfer offset and scale in force are kept. *)
applyLook[s_CirrovexSession, look_Association] := Module[{n = sessionID[s], state},
  If[! SubsetQ[Keys[info[n]["Functions"]], {"GetState", "SubmitRenderParameters", "SubmitRenderMode"}],
    Return[Null]];
  state = check[invoke[s, "GetState", {}]];
  If[! MatchQ[state, {___Rule}], Return[$Failed]];
  If[check[invoke[s, "SubmitRenderParameters", {N[{look["Density"], look["Brightness"],
      "TransferOffset" /. state, "TransferScale" /. state}]}]] === $Failed, Return[$Failed]];
  check[invoke[s, "SubmitRenderMode", {look["Mode"]}]]]

(* The bytes go as a NumericArray of bytes, one byte a voxel on the wire:
   they are bytes by construction, so the installed pattern's test of each
   voxel is left out. The Install route sends them as the installed
   function takes them. *)
sendVolume[s_CirrovexSession, bytes_NumericArray] := Module[{n = sessionID[s], def},
  If[info[n]["Method"] === "Install", Return[invoke[s, "SubmitByteVolume", {Normal[bytes]}]]];
  If[! liveQ[n], notLive[n]; Return[$Failed]];
  def = info[n]["Functions"]["SubmitByteVolume"];
  If[MissingQ[def], Message[Cirrovex::notinstalled, "SubmitByteVolume", n]; Return[$Failed]];
  call[n, def["Index"], {bytes}]]
