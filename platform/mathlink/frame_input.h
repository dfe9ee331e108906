// The receiving state machine: preamble, frame byte, length, payload. Complete expression
// frames are checked in full and queued; message frames are queued with their place among
// the expression frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "link_internal.h"

namespace cvx_link {

void consumeBytes(MLINK l, const uint8_t* p, size_t n);
void directPayloadArrived(MLINK l, size_t n);  // bytes read straight into the payload buffer
void endOfStream(MLINK l);
// Ends the input: closed (quietly) or broken (one line on stderr when `report`).
void endInput(MLINK l, int code, const std::string& why, bool report);

}  // namespace cvx_link
