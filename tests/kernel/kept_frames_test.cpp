// The plain compositing's frames, kept: the hashes below were taken from the
// kernel before it had any other mode, and every path must still give them
// with the mode at Composite and jitter off (the start-up state).
#include <gtest/gtest.h>

#include "fixed_scenes.h"

namespace {

const uint64_t kKeptHashes[kerneltest::kFixedScenes] = {
    0xfc82453b6115744bull, 0x28a78c59f8511b66ull, 0x7f1bd1725e9ac2f9ull,
    0x6f1c327146f095faull, 0x65ce35c3257db11aull, 0x9a04d57a3dbf334dull,
};

TEST(KeptFrames, ThePlainCompositingIsUnchangedOnEveryPath) {
    for (kern::VectorPath path : kerneltest::runnablePaths()) {
        kern::setVectorPath(path);
        for (int i = 0; i < kerneltest::kFixedScenes; ++i)
            EXPECT_EQ(kerneltest::frameHash(kerneltest::fixedSceneFrame(i)), kKeptHashes[i])
                << "scene " << i << ", path " << static_cast<int>(path);
    }
    kern::setVectorPath(kern::VectorPath::Avx512);
}

}  // namespace
