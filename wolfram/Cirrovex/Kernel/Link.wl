(* ::Package:: *)

(* The link's bytes: frames, their varint lengths, the frame reader over a
   transport whose reads are not frames, and the proof of the link secret.
   Nothing here touches a socket: the reader takes a function that gives the
   next bytes, so the same code runs over a socket and over a test's chunks.
   Loaded by Cirrovex.wl into Cirrovex`Private`. *)

$preamble = {67, 86, 88, 76, 73, 78, 75, 1}; (* "CVXLINK", version 1 *)
$authLabel = "CVXLINK-AUTH-1";
$nonceBytes = 32;
$messageCodes = <|"Terminate" -> 1, "Interrupt" -> 2, "Abort" -> 3|>;
(* A varint longer than this is no length the program writes. *)
$longestVarint = 10;
(* Frame byte, then at most a 10-byte varint. *)
$longestHeader = 11;

(* ---- numbers as bytes ---- *)

(* 7 bits a byte, low group first, the high bit on every byte but the last. *)
varint[n_Integer?NonNegative] := Module[{d = Reverse[IntegerDigits[n, 128]]},
  Join[BitOr[Most[d], 128], {Last[d]}]]

(* {value, index after it} for the varint at b[[start]], Missing["Incomplete"]
   while its last byte has not arrived, $Failed when it runs past 10 bytes. *)
readVarint[b_List, start_Integer] := Catch[Module[{value = 0, i = start, byte},
  While[True,
    If[i - start >= $longestVarint, Throw[$Failed]];
    If[i > Length[b], Throw[Missing["Incomplete"]]];
    byte = b[[i]];
    value += BitAnd[byte, 127] * 128^(i - start);
    i++;
    If[byte < 128, Throw[{value, i}]]]]]

int32LE[n_Integer] := Reverse[IntegerDigits[Mod[n, 2^32], 256, 4]]

fromInt32LE[b : {_, _, _, _}] := With[{u = FromDigits[Reverse[b], 256]},
  If[u >= 2^31, u - 2^32, u]]

(* ---- frames ---- *)

expressionFrame[doc_ByteArray] := Join[ByteArray[Join[{69}, varint[Length[doc]]]], doc]

messageFrame[code_Integer] := ByteArray[Join[{77, 8}, int32LE[code], int32LE[0]]]

linkFailure[text_String] := Failure["CirrovexLink", <|"MessageTemplate" -> text|>]

(* The frame that starts with the bytes h (a list): {kind, payload length,
   header length}, Missing["Incomplete"] while the header is still arriving,
   or a Failure for bytes that are no frame. *)
frameHeader[h_List] := Catch[Module[{v},
  If[h === {}, Throw[Missing["Incomplete"]]];
  If[! MemberQ[{69, 77}, First[h]],
    Throw[linkFailure["a frame starts with the byte " <> ToString[First[h]] <>
      ", neither E (69) nor M (77)"]]];
  v = readVarint[h, 2];
  If[v === $Failed, Throw[linkFailure["a frame length runs past 10 bytes"]]];
  If[! ListQ[v], Throw[v]];
  If[First[h] === 77 && First[v] =!= 8,
    Throw[linkFailure["a message frame of " <> ToString[First[v]] <> " bytes, not 8"]]];
  {If[First[h] === 69, "Expression", "Message"], First[v], Last[v] - 1}]]

frameValue["Expression", payload_ByteArray] := <|"Kind" -> "Expression", "Payload" -> payload|>
frameValue["Message", payload_ByteArray] :=
  <|"Kind" -> "Message", "Code" -> fromInt32LE[Normal[payload][[1 ;; 4]]]|>

(* One frame off the front of buf: {frame, rest}, rest being None when
   nothing is left; Missing["Incomplete", n] when buf must first hold n bytes
   (n unknown while the header is incomplete: then Missing["Incomplete"]);
   or a Failure. *)
takeFrame[buf_ByteArray] := Catch[Module[{h, total},
  h = frameHeader[Normal[If[Length[buf] > $longestHeader, buf[[1 ;; $longestHeader]], buf]]];
  If[! ListQ[h], Throw[h]];
  total = h[[3]] + h[[2]];
  If[Length[buf] < total, Throw[Missing["Incomplete", total]]];
  If[h[[2]] === 0, Throw[linkFailure["an empty frame"]]];
  {frameValue[h[[1]], buf[[h[[3]] + 1 ;; total]]],
   If[Length[buf] === total, None, buf[[total + 1 ;;]]]}]]

(* The bytes held but not yet taken are a list of ByteArrays, joined only
   when a frame is complete: a large frame read in many pieces is then
   copied once, not once per piece. *)
heldCount[chunks_List] := Total[Length /@ chunks]

(* Reads until `chunks` hold at least n bytes; read[] gives the transport's
   next bytes (a non-empty ByteArray) or a Failure, which is thrown. *)
fill[chunks0_List, n_Integer, read_] := Module[{chunks = chunks0, count = heldCount[chunks0], more},
  While[count < n,
    more = read[];
    If[! ByteArrayQ[more], Throw[more, cirrovexLink]];
    AppendTo[chunks, more];
    count += Length[more]];
  chunks]

joinChunks[chunks_List] := If[Length[chunks] === 1, First[chunks], Join @@ chunks]

(* The next frame: {frame, chunks left}, or a Failure (the transport's, or
   bytes that are no frame). *)
readFrame[chunks0_List, read_] := Catch[Module[{chunks = chunks0, need = 1, buf, r},
  While[True,
    chunks = fill[chunks, need, read];
    buf = joinChunks[chunks];
    chunks = {buf};
    r = takeFrame[buf];
    Which[
      ListQ[r], Throw[{First[r], If[Last[r] === None, {}, {Last[r]}]}, cirrovexLink],
      MatchQ[r, Missing["Incomplete", _Integer]], need = r[[2]],
      MatchQ[r, Missing["Incomplete"]], need = Length[buf] + 1,
      True, Throw[r, cirrovexLink]]]], cirrovexLink]

(* The next n raw bytes (the preamble and the proof exchange come before any
   frame): {bytes as a list, chunks left}, or a Failure. *)
readBytes[chunks0_List, n_Integer, read_] := Catch[Module[{chunks, buf},
  chunks = fill[chunks0, n, read];
  buf = joinChunks[chunks];
  {Normal[buf[[1 ;; n]]], If[Length[buf] === n, {}, {buf[[n + 1 ;;]]}]}], cirrovexLink]

(* ---- the proof of the link secret ---- *)

sha256[b_ByteArray] := Hash[b, "SHA256", "ByteArray"]

(* HMAC-SHA256 (RFC 2104) on byte lists; gives a ByteArray of 32 bytes. *)
hmacSHA256[key_List, message_List] := Module[{k = key},
  If[Length[k] > 64, k = Normal[sha256[ByteArray[k]]]];
  k = PadRight[k, 64, 0];
  sha256[ByteArray[Join[BitXor[k, 92],
    Normal[sha256[ByteArray[Join[BitXor[k, 54], message]]]]]]]]

utf8[s_String] := Normal[StringToByteArray[s, "UTF-8"]]

(* The proof a side with `role` sends: HMAC-SHA256(secret, label || role ||
   0 || first nonce || second nonce), the peer's nonce first. *)
proof[secret_String, role_String, first_List, second_List] :=
  Normal[hmacSHA256[utf8[secret], Join[utf8[$authLabel <> role], {0}, first, second]]]

(* The exchange after the preambles, for the side that connected: own nonce
   out, the peer's in, own proof out, the peer's proof in and checked.
   send[ByteArray] writes; readExact[n] gives {bytes, chunks left} or a
   Failure. Gives the chunks left after the proof, or a Failure. The
   comparison need not be constant-time: each attempt has fresh nonces and
   a failed one ends the link. *)
authenticate[send_, readExact_, secret_String, nonce_List] := Catch[Module[{peer, theirs},
  send[ByteArray[nonce]];
  peer = readExact[$nonceBytes];
  If[! ListQ[peer], Throw[peer]];
  send[ByteArray[proof[secret, "connect", First[peer], nonce]]];
  theirs = readExact[$nonceBytes];
  If[! ListQ[theirs], Throw[theirs]];
  If[First[theirs] =!= proof[secret, "listen", nonce, First[peer]],
    Throw[Failure["CirrovexAuth", <|"MessageTemplate" -> "the peer could not prove the link secret"|>]]];
  Last[theirs]]]

(* Random bytes for the secret and the nonces. No documented secure random
   source is known in the language (RandomInteger's generators are not
   cryptographic), so they come from the operating system's generator
   through the documented file functions; without it the launch fails
   rather than fall back to predictable bytes. *)
$randomSource = "/dev/urandom";
randomBytes[n_Integer] := Module[{s, b},
  s = Quiet[OpenRead[$randomSource, BinaryFormat -> True]];
  If[Head[s] =!= InputStream, Return[$Failed]];
  b = Quiet[ReadByteArray[s, n]];
  Close[s];
  If[ByteArrayQ[b] && Length[b] === n, Normal[b], $Failed]]

hexString[b_List] := StringJoin[IntegerString[#, 16, 2] & /@ b]
