// The extended functions, installed after the seven with --extended or
// --headless (indices 7 and up), the table the program dispatches through,
// and their handlers.
#pragma once

#include "link/ml_utilities.h"

// A function table: entry i answers calls with index i.
struct FunctionTable {
    const MLFunctionTramp* tramps;
    int count;
};

// The seven alone, as the plain program installs them.
FunctionTable plainFunctions();
// The seven, then the extended functions in index order.
FunctionTable extendedFunctions();

// The table the handshake installed; calls are dispatched through it. The
// seven until the program chooses.
extern FunctionTable installedFunctions;

// The handshake of the extended program: the seven as the plain program
// writes them, each extended function's DefineExternal and usage statement,
// then End. Non-zero when all of it was written and flushed.
int installExtendedFunctionCalls(MLINK link);

// The handlers. Each checks its argument's shape and values and fails (so the
// call is answered $Failed) with the state unchanged when one is wrong.
int SubmitRenderParameters(MLINK link);
int SubmitVoxelSpacing(MLINK link);
int SubmitView(MLINK link);
int ResetView(MLINK link);
int SubmitWindowSize(MLINK link);
int GetFrame(MLINK link);
int GetState(MLINK link);
int SubmitRenderMode(MLINK link);
int SubmitJitter(MLINK link);
int SubmitCompositingOrder(MLINK link);
int SubmitOrientation(MLINK link);
