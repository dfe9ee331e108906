// The program's side of the call protocol: the message handler, the answer
// loop, call dispatch through a function table, the refusal to act as the
// kernel's front end, and the two writes of the install handshake. The first
// three are not named MLDefaultHandler, MLAnswer and MLDoCallPacket because
// the vendor's link header declares routines of its own under those names.
#pragma once

#include "mathlink.h"

// One entry of the function table: how many arguments the call's List must
// hold, and the handler that reads them, acts and puts the reply (non-zero
// when it put one, 0 when it failed before).
struct MLFunctionTramp {
    int arity;
    int (*handler)(MLINK);
};

// Turns link messages into flags: terminate sets linkDone and linkAbort, interrupt
// and abort set linkAbort, any other code changes nothing.
void onLinkMessage(MLINK link, int code, int arg);

// Answers call packets until a volume is loaded, a terminate message came, the
// link reports an error or a packet of another kind arrives. Returns the last
// packet type read (its contents unread: the caller skips them with
// MLNewPacket before the next MLNextPacket), CALLPKT after a successful call,
// or 0 when nothing was read or the last dispatch failed.
int answerCalls(MLINK link, const MLFunctionTramp* tramps, int count);

// Dispatches the call packet that MLNextPacket has just opened: a bad index, a
// wrong argument count or a failing handler is answered $Failed. The rest of
// the packet is skipped. Non-zero when a reply packet was completed.
int dispatchCall(MLINK link, const MLFunctionTramp* tramps, int count);

// Answers a resume packet (whose expression is still unread) by telling the
// kernel that this program is not its front end, then skips the rest of it and
// every packet up to and including the next suspend packet. Non-zero when the
// link is usable.
int MLRefuseToBeAFrontEnd(MLINK link);

// DefineExternal[pattern, args, index]. Non-zero when the link has no error.
int MLDefinePattern(MLINK link, const char* pattern, const char* args, int index);

// Writes group k of a null-separated array of text pieces (groups end with a
// null pointer, the array with one more) as one string. 0 when group k does
// not exist or is empty.
int MLDoEvaluationString(MLINK link, const char* const* strings, int k);
