// The seven installed functions: their table, patterns and usage statements,
// the install handshake, and the handlers that serve the calls.
#pragma once

#include "link/ml_utilities.h"

extern const MLFunctionTramp mlFunctionTramps[];
extern const int mlNumberOfFunctions;
extern const char* const mlEvaluationStrings[];

// Connects and writes, for each function in table order, its DefineExternal
// and its usage statement, then the symbol End, and flushes. Non-zero when
// all of it was written and flushed.
int MLInstallFunctionCalls(MLINK link, const char* const* strings);
// The same handshake with more definitions (written by `defineMore`, which
// answers non-zero when all went out) between the seven and End.
int installFunctionCalls(MLINK link, const char* const* strings, int (*defineMore)(MLINK));

// The handlers. Each checks the shape its pattern promises, since a peer need
// not have matched the pattern, and fails (so the call is answered $Failed)
// with the render state untouched when the shape or the store fails.
int SubmitByteVolume(MLINK link);
int SubmitTransferFunction(MLINK link);
int SubmitClippingBox(MLINK link);
int SubmitViewMatrix(MLINK link);
int SubmitVolumeMotion(MLINK link);
int SubmitBackground(MLINK link);
int DeviceProperties(MLINK link);
