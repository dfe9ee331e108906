// Steps every handler shares: the end of a call's arguments, the reply of an
// update, and the update that reads a list of reals.
#pragma once

#include "mathlink.h"

// Skips the rest of the call packet once the handler has read all its
// arguments. Nothing can tell what follows without reading it (the link's
// MLGetNext moves on), so anything after the argument list goes unread.
int endOfCall(MLINK link);

// The reply of an update: Abort[] when an abort arrived meanwhile, else the
// integer `success`.
int updateReply(MLINK link, int success);

// Reads a list of exactly `n` reals and hands them to `apply`, which stores
// them or answers false and changes nothing (a value that is not finite).
// Answers the read's success integer, or fails for $Failed.
int realListUpdate(MLINK link, int n, bool (*apply)(const float*));
