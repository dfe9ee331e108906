// Tests that watch the process give memory back cannot run under AddressSanitizer: its
// quarantine holds freed memory on purpose. Such a test starts with SKIP_UNDER_ASAN().
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define CIRROVEX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CIRROVEX_UNDER_ASAN 1
#endif
#endif

#ifdef CIRROVEX_UNDER_ASAN
#define SKIP_UNDER_ASAN() GTEST_SKIP() << "AddressSanitizer holds freed memory in its quarantine"
#else
#define SKIP_UNDER_ASAN() static_cast<void>(0)
#endif
