// A failing CUDA call is named once per call site and error code: a frame
// that fails alike every time says so once, a new failure there is named.
#include "platform/gpu/cuda/report_once.h"

#include <gtest/gtest.h>

namespace {

TEST(ReportOnce, EachCodeOncePerSite) {
    gpu::cuda::ReportedCodes site{}, other{};
    EXPECT_TRUE(firstReport(site, 2));
    EXPECT_FALSE(firstReport(site, 2));
    EXPECT_TRUE(firstReport(site, 719));  // a new failure at the same site
    EXPECT_FALSE(firstReport(site, 2));
    EXPECT_TRUE(firstReport(other, 2));  // sites are apart
    for (int code = 100; code < 106; ++code) EXPECT_TRUE(firstReport(site, code));
    EXPECT_FALSE(firstReport(site, 999));  // eight codes at one site are enough
    EXPECT_FALSE(firstReport(site, 719));
}

}  // namespace
