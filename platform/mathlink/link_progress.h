// Beyond the vendor's interface: how much of the expression being received
// has arrived, so that a program can say so while a large one comes in. The
// vendor's library offers nothing like it; code built against it goes without.
#pragma once

#include <cstdint>

#include "mathlink.h"

// True while an expression is partly received: `arrived` of its `total`
// bytes (as sent, so compressed ones count their compressed bytes) have been
// taken in. False between expressions and on a link that failed.
bool cvxIncomingExpression(MLINK link, uint64_t* arrived, uint64_t* total);
