(* Test-only stand-ins, for Mathics3, of the process, socket and
   serialization functions the paclet's link code uses; they call the Python
   ones of tests/wolfram/mathics_runtime.py. Loaded after layer.wl. *)

Begin["CirrovexLayer`"];

Unprotect[Close, BinaryWrite, OpenRead];

System`StartProcess[cmd_List, System`ProcessEnvironment -> env_Association] :=
  CirrovexLayer`Start[ToString /@ cmd, env];
System`GetEnvironment[] := CirrovexLayer`Env[];
System`ProcessStatus[System`ProcessObject[pid_Integer]] := CirrovexLayer`Status[pid];
System`KillProcess[System`ProcessObject[pid_Integer]] := CirrovexLayer`Kill[pid];
System`ProcessConnection[System`ProcessObject[pid_Integer], "StandardError"] := CirrovexLayer`StderrOf[pid];
System`ReadString[CirrovexLayer`StderrOf[pid_Integer], System`EndOfBuffer] := CirrovexLayer`Stderr[pid];

System`SocketConnect[{host_String, port_Integer}, "TCP"] := CirrovexLayer`Connect[host, port];
System`SocketReadyQ[System`SocketObject[fd_Integer], t_] := CirrovexLayer`Ready[fd, t];
System`SocketReadMessage[System`SocketObject[fd_Integer]] := CirrovexLayer`ReadMessage[fd];
BinaryWrite[System`SocketObject[fd_Integer], b_ByteArray] := CirrovexLayer`Write[fd, b];
Close[System`SocketObject[fd_Integer]] := CirrovexLayer`CloseSocket[fd];

(* The secret's bytes: OpenRead gives a stream named by the file; its bytes
   are read from that file. *)
OpenRead[name_String, BinaryFormat -> True] := InputStream[name, -7];
System`ReadByteArray[InputStream[name_String, -7], n_Integer] := CirrovexLayer`RandomFileBytes[name, n];
Close[InputStream[_String, -7]] := Null;

System`BinarySerialize[x_] := CirrovexLayer`Serialize[x];
System`BinaryDeserialize[b_ByteArray, HoldComplete] := CirrovexLayer`Deserialize[b];

System`CallPacket;
SetAttributes[System`AbortProtect, HoldAll];
System`AbortProtect[x_] := x;

Protect[Close, BinaryWrite, OpenRead];

End[];
