// CIRROVEX_VECTOR's values: the path each forces, on processors with and
// without the wider paths, and the line said for a value that cannot serve.
#include "kernel/vector_choice.h"

#include <gtest/gtest.h>

namespace {

using kern::VectorPath;

TEST(VectorChoice, EachValueOnEachProcessor) {
    struct Case {
        const char* value;
        VectorPath supported, chosen;
        const char* note;  // a part of the line said, or "" for none
    } cases[] = {
        {nullptr, VectorPath::Avx512, VectorPath::Avx512, ""},
        {"", VectorPath::Avx2, VectorPath::Avx2, ""},
        {"none", VectorPath::Avx512, VectorPath::None, ""},
        {"AVX2", VectorPath::Avx512, VectorPath::Avx2, ""},
        {"avx512", VectorPath::Avx512, VectorPath::Avx512, ""},
        {"avx2", VectorPath::Avx2, VectorPath::Avx2, ""},
        {"avx512", VectorPath::Avx2, VectorPath::Avx2, "does not have it; using avx2"},
        {"avx2", VectorPath::None, VectorPath::None, "does not have it; using none"},
        {"sse4", VectorPath::Avx2, VectorPath::Avx2, "is not none, avx2 or avx512; using avx2"},
        {"avx", VectorPath::Avx2, VectorPath::Avx2, "is not none"},
    };
    for (const Case& c : cases) {
        std::string note = "stale";
        EXPECT_EQ(kern::vectorPathFor(c.value, c.supported, note), c.chosen)
            << (c.value ? c.value : "unset");
        if (*c.note)
            EXPECT_NE(note.find(c.note), std::string::npos) << note;
        else
            EXPECT_EQ(note, "") << (c.value ? c.value : "unset");
    }
}

}  // namespace
