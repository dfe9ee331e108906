// The link state: the one link to the kernel that drives the program and the
// flags its messages set. Plain process-wide variables, zero at start.
#pragma once

#include "mathlink.h"

extern MLENV ml_env;        // the library environment
extern MLINK ml_link;       // the one link to the kernel
extern int linkDone;        // 1 once a terminate message arrived; never reset
extern int linkAbort;       // 1 once a terminate, interrupt or abort message arrived
extern bool volume_loaded;  // true once a volume was submitted; never reset

// The link teardown: closes `ml_link` if it is open and deinitialises
// `ml_env`, leaving both null. Safe to call when neither exists.
void closeLink();
