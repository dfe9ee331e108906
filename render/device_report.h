// The reply to CUDADeviceProperties[]: one list of 16 rules per device.
#pragma once

#include "mathlink.h"

// Writes the whole reply expression: a List with one entry per device, each a
// List of 16 rules "Key" -> value. No device gives {}.
void report_device(MLINK link);
