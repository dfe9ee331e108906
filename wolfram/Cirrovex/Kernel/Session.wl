(* ::Package:: *)

(* Sessions: launching the program, calls and their answers, frames,
   closing, and how a session looks in a notebook. Loaded by Cirrovex.wl
   into Cirrovex`Private`. *)

Options[CirrovexLaunch] = {Method -> "Socket", "Window" -> True, "Program" -> Automatic,
  "Extended" -> True, "Timeout" -> Infinity, "ConnectTimeout" -> 30, "Arguments" -> {}};

$CirrovexSession = None;
$sessionCount = 0;
(* How long CirrovexClose lets the program end by itself before it is killed. *)
$exitGrace = 2;
(* How long an aborted call waits for the program's answer to the abort. *)
$abortGrace = 10;
(* Ports tried before a launch gives up on finding a free one. *)
$portAttempts = 3;

(* Per session n: info[n] (an Association) and chunks[n] (bytes read and
   not yet taken). *)
info[_] := <||>
sessionID[CirrovexSession[a_Association]] := a["ID"]

liveQ[n_] := info[n]["State"] === "Open"

(* The message for a call on a session that cannot take one. *)
notLive[n_] := If[info[n]["State"] === "Dead",
  Message[Cirrovex::link, failureText[info[n]["Failure"]]], Message[Cirrovex::closed, n]]
setData[n_, key_ -> value_] := (info[n] = Append[info[n], key -> value])

(* The link is dead from the first transport failure: later calls say so. *)
linkDied[n_, f_] := (setData[n, "State" -> "Dead"]; setData[n, "Failure" -> f]; f)

failureText[Failure[_, a_Association]] := a["MessageTemplate"]
failureText[other_] := ToString[other]

(* ---- finding the program ---- *)

$pacletRoot = ParentDirectory[$kernelDirectory];

executableQ[path_String] := FileExistsQ[path] && ! DirectoryQ[path]

findProgram[path_String] := If[executableQ[path], ExpandFileName[path],
  Message[Cirrovex::noprog, path <> " does not exist"]; $Failed]
findProgram[Automatic] := Module[{given = Environment["CIRROVEX_PROGRAM"], candidates, found},
  If[StringQ[given] && given =!= "", Return[findProgram[given]]];
  candidates = Join[
    (* installed: PREFIX/share/cirrovex/Cirrovex beside PREFIX/bin/cirrovex *)
    {FileNameJoin[{ParentDirectory[$pacletRoot, 3], "bin", "cirrovex"}],
    (* the source checkout: wolfram/Cirrovex beside build/cirrovex *)
     FileNameJoin[{ParentDirectory[$pacletRoot, 2], "build", "cirrovex"}]},
    FileNameJoin[{#, "cirrovex"}] & /@ $Path,
    With[{p = Environment["PATH"]}, If[StringQ[p], FileNameJoin[{#, "cirrovex"}] & /@ StringSplit[p, ":"], {}]]];
  found = SelectFirst[candidates, executableQ];
  If[MissingQ[found],
    Message[Cirrovex::noprog, "not beside the paclet, nor on $Path, nor on PATH"]; $Failed,
    ExpandFileName[found]]]
findProgram[other_] := (Message[Cirrovex::opt, "\"Program\"", other, "give a path or Automatic"]; $Failed)

(* ---- launch ---- *)

CirrovexLaunch[opts : OptionsPattern[]] := Catch[Module[
  {method = OptionValue[Method], window = OptionValue["Window"], extended = OptionValue["Extended"],
   settings, program, switches},
  If[! MemberQ[{"Socket", "Install"}, method], Message[Cirrovex::method, method]; Throw[$Failed, launch]];
  If[! BooleanQ[window], Message[Cirrovex::opt, "\"Window\"", window, "True or False"]; Throw[$Failed, launch]];
  If[! BooleanQ[extended], Message[Cirrovex::opt, "\"Extended\"", extended, "True or False"]; Throw[$Failed, launch]];
  If[! window && ! extended, Message[Cirrovex::headless]; Throw[$Failed, launch]];
  If[window && ! StringQ[Environment["DISPLAY"]], Message[Cirrovex::nodisplay]; Throw[$Failed, launch]];
  settings = <|"Timeout" -> OptionValue["Timeout"], "ConnectTimeout" -> OptionValue["ConnectTimeout"],
    "Arguments" -> ToString /@ Flatten[{OptionValue["Arguments"]}]|>;
  If[! (settings["Timeout"] === Infinity || TrueQ[settings["Timeout"] > 0]),
    Message[Cirrovex::opt, "\"Timeout\"", settings["Timeout"], "a positive number of seconds or Infinity"];
    Throw[$Failed, launch]];
  If[! TrueQ[settings["ConnectTimeout"] > 0],
    Message[Cirrovex::opt, "\"ConnectTimeout\"", settings["ConnectTimeout"], "a positive number of seconds"];
    Throw[$Failed, launch]];
  program = findProgram[OptionValue["Program"]];
  If[program === $Failed, Throw[$Failed, launch]];
  switches = Which[! window, {"--headless"}, extended, {"--extended"}, True, {}];
  If[method === "Socket", launchSocket[program, switches, settings],
    launchInstall[program, switches, settings]]], launch]

newSession[d_Association] := Module[{n = ++$sessionCount},
  info[n] = Join[<|"ID" -> n, "State" -> "Open"|>, d];
  chunks[n] = {};
  n]

sessionObject[n_] := CirrovexSession[<|"ID" -> n, "Method" -> info[n]["Method"], "Program" -> info[n]["Program"]|>]

(* The program, with the secret in its environment only: never on its
   command line, never on the wire. The whole environment is passed (the
   window needs DISPLAY), plus the secret. *)
startProgram[program_, args_List, secret_String] := Quiet[StartProcess[Join[{program}, args],
  ProcessEnvironment -> Join[Association[GetEnvironment[]], <|"CIRROVEX_LINK_SECRET" -> secret|>]]]

processErrors[proc_] := With[{t = Quiet[ReadString[ProcessConnection[proc, "StandardError"], EndOfBuffer]]},
  If[StringQ[t], StringTrim[t], ""]]

processRunningQ[proc_] := Quiet[ProcessStatus[proc]] === "Running"

stopProcess[proc_] := If[processRunningQ[proc], Quiet[KillProcess[proc]]]

(* The program binds the port at once; until then a connection is refused.
   Gives the socket, "Exited" when the program has ended, or "Timeout". *)
connectSocket[proc_, port_Integer, timeout_] := Catch[Module[{deadline = AbsoluteTime[] + timeout, s},
  While[True,
    s = Quiet[SocketConnect[{"127.0.0.1", port}, "TCP"]];
    If[Head[s] === SocketObject, Throw[s, connect]];
    If[! processRunningQ[proc], Throw["Exited", connect]];
    If[AbsoluteTime[] > deadline, Throw["Timeout", connect]];
    Pause[0.05]]], connect]

launchSocket[program_, switches_List, settings_Association] := Module[
  {secret = randomBytes[32], nonce = randomBytes[$nonceBytes], proc, sock = None, port, n, r, defs, why = ""},
  If[secret === $Failed || nonce === $Failed, Message[Cirrovex::nornd, $randomSource]; Throw[$Failed, launch]];
  secret = hexString[secret];
  Do[
    port = RandomInteger[{49152, 65535}];
    proc = startProgram[program, Join[switches,
      {"-linkmode", "listen", "-linkprotocol", "TCPIP", "-linkname", ToString[port]}, settings["Arguments"]], secret];
    If[Head[proc] =!= ProcessObject, Message[Cirrovex::nostart, program <> " could not be run"]; Throw[$Failed, launch]];
    sock = connectSocket[proc, port, settings["ConnectTimeout"]];
    If[Head[sock] === SocketObject, Break[]];
    why = processErrors[proc];
    stopProcess[proc];
    (* Another process may have taken the port first: try another. *)
    If[sock === "Timeout" || ! StringContainsQ[why, "in use"], Break[]],
    {$portAttempts}];
  If[Head[sock] =!= SocketObject,
    Message[Cirrovex::nostart, If[sock === "Timeout", "the program did not listen within the connect timeout",
      "the program ended before it listened" <> If[why === "", "", ": " <> why]]];
    Throw[$Failed, launch]];
  n = newSession[<|"Method" -> "Socket", "Program" -> program, "Process" -> proc, "Socket" -> sock,
    "Timeout" -> settings["Timeout"], "Functions" -> <||>|>];
  r = Catch[openLink[n, secret, nonce, AbsoluteTime[] + settings["ConnectTimeout"]], linkSetup];
  If[FailureQ[r],
    If[r[[1]] === "CirrovexAuth", Message[Cirrovex::auth],
      If[r[[1]] === "CirrovexHandshake", Message[Cirrovex::handshake, failureText[r]],
        Message[Cirrovex::nostart, failureText[r] <> With[{e = processErrors[proc]}, If[e === "", "", ": " <> e]]]]];
    Quiet[Close[sock]]; stopProcess[proc]; setData[n, "State" -> "Closed"];
    Throw[$Failed, launch]];
  defs = r;
  setData[n, "Functions" -> AssociationThread[#["Name"] & /@ defs, defs]];
  Scan[defineFunction[#, n] &, defs];
  $CirrovexSession = sessionObject[n]]

(* Preamble, proof, install handshake. *)
openLink[n_, secret_String, nonce_List, deadline_] := Module[{pre, rest, defs},
  sendBytes[n, ByteArray[$preamble]];
  pre = readExactly[n, Length[$preamble], deadline];
  If[FailureQ[pre], Throw[pre, linkSetup]];
  If[First[pre] =!= $preamble, Throw[linkFailure["the peer's preamble is not CVXLINK version 1"], linkSetup]];
  rest = authenticate[sendBytes[n, #] &, readExactly[n, #, deadline] &, secret, nonce];
  If[FailureQ[rest], Throw[rest, linkSetup]];
  defs = readHandshake[nextExpression[n, deadline] &];
  If[FailureQ[defs], Throw[defs, linkSetup]];
  defs]

commandLine[program_String, args_List] := StringRiffle[
  If[StringContainsQ[#, " "], "\"" <> # <> "\"", #] & /@ Prepend[args, program], " "]

(* The vendor's Install reads the handshake itself; the definitions land in
   this package's context, the pattern variables in a private one. *)
launchInstall[program_, switches_List, settings_Association] := Module[{link, n},
  link = Block[{$Context = $installedContext, $ContextPath = {"Cirrovex`", "System`"}},
    Quiet[Install[commandLine[program, Join[switches, settings["Arguments"]]]]]];
  If[Head[link] =!= LinkObject, Message[Cirrovex::nostart, "Install did not start " <> program]; Throw[$Failed, launch]];
  n = newSession[<|"Method" -> "Install", "Program" -> program, "Link" -> link,
    "Functions" -> AssociationMap[<|"Name" -> #|> &, installedNames[switches]]|>];
  $CirrovexSession = sessionObject[n]]

installedNames[switches_List] := Join[
  {"SubmitByteVolume", "SubmitTransferFunction", "SubmitClippingBox", "SubmitViewMatrix",
   "SubmitVolumeMotion", "SubmitBackground", "CUDADeviceProperties"},
  If[switches === {}, {}, {"SubmitRenderParameters", "SubmitVoxelSpacing", "SubmitView", "ResetView",
   "SubmitWindowSize", "GetFrame", "GetState", "SubmitRenderMode", "SubmitJitter",
   "SubmitCompositingOrder", "SubmitOrientation"}]]

(* ---- the transport ---- *)

sendBytes[n_, b_ByteArray] := If[Quiet[BinaryWrite[info[n]["Socket"], b]] === $Failed,
  linkDied[n, linkFailure["the program no longer reads the link"]], Null]

(* The socket's next bytes, waiting at most until the deadline; a Failure
   when the link ended or the program did. *)
readSocket[n_, deadline_] := Module[{sock = info[n]["Socket"], proc = info[n]["Process"], b},
  Catch[While[True,
    If[TrueQ[Quiet[SocketReadyQ[sock, 0.2]]],
      b = Quiet[SocketReadMessage[sock]];
      Throw[If[ByteArrayQ[b] && Length[b] > 0, b, linkFailure["the program closed the link"]], socket]];
    If[! processRunningQ[proc] && ! TrueQ[Quiet[SocketReadyQ[sock, 0]]],
      Throw[linkFailure["the program ended"], socket]];
    If[AbsoluteTime[] > deadline, Throw[Failure["CirrovexTimeout",
      <|"MessageTemplate" -> "no answer within the timeout; the link is given up"|>], socket]]], socket]]

readExactly[n_, count_Integer, deadline_] := Module[{r = readBytes[chunks[n], count, readSocket[n, deadline] &]},
  If[ListQ[r], chunks[n] = Last[r]];
  r]

(* The next expression the program sends, held and not evaluated: an
   Abort[] answer would otherwise abort the caller, and handshake heads would
   evaluate. Bare names go to a private context, not the user's. *)
heldExpression[payload_ByteArray] := Block[{$Context = "Cirrovex`Private`Wire`", $ContextPath = {"System`"}},
  Quiet[BinaryDeserialize[payload, HoldComplete]]]

nextExpression[n_, deadline_] := Catch[Module[{r, h},
  While[True,
    r = readFrame[chunks[n], readSocket[n, deadline] &];
    If[FailureQ[r], Throw[r, next]];
    chunks[n] = Last[r];
    If[First[r]["Kind"] === "Expression",
      h = heldExpression[First[r]["Payload"]];
      Throw[If[Head[h] === HoldComplete, h, linkFailure["an expression frame that is not WXF"]], next]]]], next]

(* ---- calls ---- *)

deadlineOf[n_] := With[{t = info[n]["Timeout"]}, If[t === Infinity, Infinity, AbsoluteTime[] + t]]

functionName[n_, k_] := With[{d = Select[Values[info[n]["Functions"]], #["Index"] === k &]},
  If[d === {}, "function " <> ToString[k], First[d]["Name"]]]

(* The answer to the call just sent. A timeout gives the link up: the
   answer may still come, half read, and a later call would take it for its
   own. *)
awaitReply[n_, deadline_] := With[{r = nextExpression[n, deadline]},
  If[FailureQ[r], linkDied[n, r], r]]

(* The user aborted while the program was working: the program is sent an
   abort message, its answer (Abort[]) is read so that the link stays in
   step, and the user's abort goes on. *)
abortCall[n_] := (
  sendBytes[n, messageFrame[$messageCodes["Abort"]]];
  AbortProtect[awaitReply[n, AbsoluteTime[] + $abortGrace]];
  Abort[])

call[n_Integer, k_Integer, args_List] := Catch[Module[{name = functionName[n, k], r},
  If[! liveQ[n], notLive[n]; Throw[$Failed, call]];
  sendBytes[n, expressionFrame[BinarySerialize[CallPacket[k, args]]]];
  If[! liveQ[n], Message[Cirrovex::link, failureText[info[n]["Failure"]]]; Throw[$Failed, call]];
  r = CheckAbort[awaitReply[n, deadlineOf[n]], abortCall[n]];
  answer[name, r]], call]

(* What the program answered. Abort[] is not evaluated: the call gives
   $Aborted with a message (its values were applied), rather than aborting
   the whole evaluation (a Manipulate, say) around it. Anything else is
   released only when it is plain data. *)
answer[name_, f_?FailureQ] := (Message[Cirrovex::link, failureText[f]]; $Failed)
answer[name_, HoldComplete[Abort[]]] := (Message[Cirrovex::aborted, name]; $Aborted)
answer[name_, HoldComplete[$Failed]] := (Message[Cirrovex::failed, name]; $Failed)
answer[name_, h : HoldComplete[x_]] /; plainDataQ[h] := x
answer[name_, h_] := (Message[Cirrovex::reply, name, ToString[Short[h, 2], InputForm]]; $Failed)

$dataSymbols = {HoldComplete[HoldComplete], HoldComplete[List], HoldComplete[Rule],
  HoldComplete[True], HoldComplete[False], HoldComplete[NumericArray]};
plainDataQ[h_HoldComplete] := SubsetQ[$dataSymbols,
  Cases[h, s_Symbol :> HoldComplete[s], {1, Infinity}, Heads -> True]]

(* A function this session's program installed, by name, checked against
   its pattern first; the Install route leaves that check to the kernel's
   own definitions. *)
invoke[s_CirrovexSession, name_String, args_List] := Catch[Module[{n = sessionID[s], def, v, r},
  If[! liveQ[n], notLive[n]; Throw[$Failed, invoke]];
  def = Lookup[info[n]["Functions"], name, Missing["NotInstalled"]];
  If[MissingQ[def], Message[Cirrovex::notinstalled, name, n]; Throw[$Failed, invoke]];
  If[info[n]["Method"] === "Install",
    r = publicSymbol[name] @@ args;
    If[Head[r] === publicSymbol[name], Message[Cirrovex::args, name, "the installed pattern"]; Throw[$Failed, invoke]];
    Throw[r, invoke]];
  v = matchArguments[def, args];
  If[MissingQ[v], Message[Cirrovex::args, ToString[publicSymbol[name] @@ args, InputForm, TotalWidth -> 200],
    def["Pattern"]]; Throw[$Failed, invoke]];
  call[n, def["Index"], v]], invoke]

CirrovexSession[a_Association]["Functions"] := Keys[info[a["ID"]]["Functions"]]
CirrovexSession[a_Association]["Usage", name_String] := Lookup[info[a["ID"]]["Functions"][name], "Usage", Missing["NotInstalled"]]
CirrovexSession[a_Association][name_String, args___] := invoke[CirrovexSession[a], name, {args}]

(* ---- frames ---- *)

frameArrayQ[a_] := With[{d = Dimensions[a]}, Length[d] === 3 && Last[d] === 4]

CirrovexFrame[s_CirrovexSession] := Module[{a = invoke[s, "GetFrame", {}]},
  Which[
    a === $Failed || a === $Aborted, a,
    frameArrayQ[a], Image[Normal[a][[All, All, 1 ;; 3]], "Byte", ColorSpace -> "RGB"],
    True, Message[Cirrovex::reply, "GetFrame", ToString[Short[a, 2], InputForm]]; $Failed]]

(* ---- closing ---- *)

CirrovexClose[s_CirrovexSession] := Module[{n = sessionID[s], proc, t0},
  If[info[n]["State"] === "Closed", Return[Null]];
  If[info[n]["Method"] === "Install",
    Quiet[Uninstall[info[n]["Link"]]],
    If[liveQ[n], sendBytes[n, messageFrame[$messageCodes["Terminate"]]]];
    Quiet[Close[info[n]["Socket"]]];
    proc = info[n]["Process"];
    t0 = AbsoluteTime[];
    While[processRunningQ[proc] && AbsoluteTime[] - t0 < $exitGrace, Pause[0.05]];
    stopProcess[proc]];
  setData[n, "State" -> "Closed"];
  If[$CirrovexSession === s, $CirrovexSession = None];
  Null]

(* ---- in a notebook: the current frame ---- *)

CirrovexSession /: MakeBoxes[s : CirrovexSession[a_Association], fmt : StandardForm | TraditionalForm] :=
  Module[{n = a["ID"], img = None},
    If[liveQ[n] && KeyExistsQ[info[n]["Functions"], "GetFrame"], img = Quiet[CirrovexFrame[s]]];
    With[{boxes = If[ImageQ[img], ToBoxes[img, fmt],
        RowBox[{"CirrovexSession", "[", ToBoxes[Row[{"session ", n, ", ", info[n]["State"]}], fmt], "]"}]]},
      InterpretationBox[boxes, s]]]
