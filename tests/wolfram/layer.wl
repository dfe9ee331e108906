(* Test-only stand-ins, for Mathics3, of Wolfram Language functions the
   Cirrovex paclet uses: each as documented, for the arguments the paclet
   gives it. Loaded before the paclet by tests/wolfram/mathics_layer.py;
   never part of the paclet. Names the paclet looks for in System` are
   written with that context; the layer's own variables stay in
   CirrovexLayer`, out of the paclet's way. *)

Begin["CirrovexLayer`"];

Unprotect[Length, Join, Part, Hash, ToExpression, ParentDirectory, Extract, Normal, Lookup];

(* ByteArray: Mathics3 has the atom, Normal and single-element Part. *)
System`ByteArrayQ[x_] := Head[x] === ByteArray;
Length[x_ByteArray] := Length[Normal[x]];
Join[x__ByteArray] := ByteArray[Join @@ (Normal /@ {x})];
System`StringToByteArray[text_String, "UTF-8"] := ByteArray[ToCharacterCode[text, "UTF8"]];
System`StringToByteArray[text_String] := System`StringToByteArray[text, "UTF-8"];

(* The SHA-256 is Mathics3's own; only the "ByteArray" format is added. *)
Hash[x_ByteArray, "SHA256", "ByteArray"] := ByteArray[IntegerDigits[Hash[x, "SHA256"], 256, 32]];

(* Parsing in the $Context and $ContextPath in force; Extract with a head. *)
ToExpression[text_String, InputForm, Hold] := CirrovexLayer`HeldParse[text];
Extract[e_, pos_List, h_] := CirrovexLayer`HeldExtract[e, pos, h];

(* NumericArray: an inert wrapper of the list; the run with the program
   serializes it as WXF's numeric array. *)
System`NumericArray[na_System`NumericArray, type_String] := na;
Normal[System`NumericArray[values_List, _String]] := values;
System`NumericArrayType[System`NumericArray[_List, type_String]] := type;

ParentDirectory[dir_String, n_Integer?Positive] := Nest[ParentDirectory, dir, n];
System`Clip[x_?NumericQ, {lo_, hi_}] := Min[Max[x, lo], hi];
System`Clip[x_List, range_List] := Map[System`Clip[#, range] &, x];
System`LengthWhile[l_List, f_] := Module[{i = 0}, While[i < Length[l] && TrueQ[f[l[[i + 1]]]], i++]; i];
System`SelectFirst[l_List, f_] := With[{found = Select[l, f, 1]}, If[found === {}, Missing["NotFound"], First[found]]];
System`KeyExistsQ[a_Association, k_] := MemberQ[Keys[a], k];
Lookup[a_Association, k_, default_] := If[System`KeyExistsQ[a, k], a[k], default];
System`MissingQ[x_] := Head[x] === Missing;
System`FailureQ[x_] := Head[x] === Failure || x === $Failed;
System`AssociationThread[k_List, v_List] := Association @@ MapThread[Rule, {k, v}];
System`AssociationMap[f_, k_List] := Association @@ ((# -> f[#]) & /@ k);
System`Short[x_, ___] := x;

Protect[Length, Join, Part, Hash, ToExpression, ParentDirectory, Extract, Normal, Lookup];

End[];
