(* ::Package:: *)

(* The program's install handshake as definitions, as Install would make
   them. Per function the program sends DefineExternal["pattern", "{ a, b }",
   k] and the statement "Name::usage = \"...\"", and at the end the symbol
   End. Each pattern becomes Name[pattern] := call[session, k, {a, b}], so a
   call is checked by the program's own pattern before anything is sent.
   Loaded by Cirrovex.wl into Cirrovex`Private`. *)

(* The program's strings are parsed here, with only System` visible: its
   pattern variables stay out of every user context, and a function name
   that is already a system symbol (Set, say) is refused, not redefined. *)
$installedContext = "Cirrovex`Private`Installed`";

parseHeld[s_String] := Block[{$Context = $installedContext, $ContextPath = {"System`"}},
  Quiet[ToExpression[s, InputForm, Hold]]]

handshakeFailure[text_String] := Failure["CirrovexHandshake", <|"MessageTemplate" -> text|>]

headName[HoldComplete[h_Symbol[___]]] := SymbolName[Unevaluated[h]]
headName[_] := None

symbolNameOf[HoldComplete[s_Symbol]] := SymbolName[Unevaluated[s]]
symbolNameOf[_] := None

(* One function from its DefineExternal and usage statement (both held as
   they came off the link): an Association, or a Failure. *)
readDefinition[define_, usage_] := Catch[Module[{pat, args, k, lhs, rhs, u, f},
  If[headName[define] =!= "DefineExternal" || ! MatchQ[define, HoldComplete[_[_String, _String, _Integer]]],
    Throw[handshakeFailure["expected DefineExternal[pattern, arguments, index] or End, got " <>
      ToString[Short[define, 2], InputForm]]]];
  {pat, args, k} = Replace[define, HoldComplete[_[p_, a_, i_]] :> {p, a, i}];
  lhs = parseHeld[pat];
  rhs = parseHeld[args];
  If[! MatchQ[lhs, Hold[_Symbol[___]]], Throw[handshakeFailure["the pattern " <> pat <> " is not Name[...]"]]];
  f = Extract[lhs, {1, 0}, Hold];
  If[Context @@ f =!= $installedContext,
    Throw[handshakeFailure["the pattern " <> pat <> " would redefine the system's own " <> SymbolName @@ f]]];
  If[! MatchQ[rhs, Hold[{___Symbol}]],
    Throw[handshakeFailure["the arguments " <> args <> " are not a list of names"]]];
  u = Replace[usage, {HoldComplete[text_String] :> parseHeld[text], _ -> $Failed}];
  If[! MatchQ[u, Hold[Set[MessageName[_Symbol, "usage"], _String]]] || Extract[u, {1, 1, 1}, Hold] =!= f,
    Throw[handshakeFailure["expected the usage statement of " <> SymbolName @@ f <> ", got " <>
      ToString[Short[usage, 2], InputForm]]]];
  <|"Name" -> SymbolName @@ f, "Index" -> k, "Pattern" -> pat, "Arguments" -> args,
    "Usage" -> u[[1, 2]], "Held" -> {lhs, rhs}|>]]

(* The whole handshake through next[] (each call gives the next expression,
   held, or a Failure): the definitions in the order sent, or a Failure. *)
$longestHandshake = 1000;
readHandshake[next_] := Catch[Module[{defs = {}, e, d},
  Do[
    e = next[];
    If[FailureQ[e], Throw[e]];
    If[symbolNameOf[e] === "End", Throw[defs]];
    d = next[];
    If[FailureQ[d], Throw[d]];
    d = readDefinition[e, d];
    If[FailureQ[d], Throw[d]];
    AppendTo[defs, d],
    {$longestHandshake}];
  handshakeFailure["the install handshake does not end"]]]

publicSymbol[name_String] := Symbol["Cirrovex`" <> name]

(* The pattern with the program's name of the function replaced by the
   public symbol users call. *)
publicLhs[def_Association] := ReplacePart[First[def["Held"]], {1, 0} -> publicSymbol[def["Name"]]]

(* Name[pattern] := call[id, k, {arguments}], replacing what an earlier
   launch defined, and the program's usage text. *)
defineFunction[def_Association, id_] := With[{k = def["Index"], s = publicSymbol[def["Name"]]},
  Unprotect[s];
  ClearAll[s];
  Replace[{publicLhs[def], Last[def["Held"]]}, {Hold[l_], Hold[r_]} :> (l := call[id, k, r])];
  MessageName[s, "usage"] = def["Usage"];
  s]

(* The arguments of Name[args] as the call sends them, when they match the
   installed pattern; Missing["NoMatch"] otherwise. The argument values
   are matched against the pattern's own list of argument patterns. *)
matchArguments[def_Association, args_List] := Module[{rule, r},
  rule = Replace[{First[def["Held"]], Last[def["Held"]]},
    {Hold[_[p___]], Hold[r0_]} :> ({p} :> matched[r0])];
  r = Replace[args, rule];
  If[Head[r] === matched, First[r], Missing["NoMatch"]]]
