// CIRROVEX_VECTOR's values: the path each forces, on processors with and
// without the wider paths, and the line said for a value that cannot serve.
#include "kernel/vector_choice.h"

#include <gtest/gtest.h>

namespace {

using kern::Avx2Reads;
using kern::VectorPath;

TEST(VectorChoice, EachValueOnEachProcessor) {
    struct Case {
        const char* value;
        VectorPath supported, chosen;
        Avx2Reads reads;
        const char* note;  // a part of the line said, or "" for none
    } cases[] = {
        {nullptr, VectorPath::Avx512, VectorPath::Avx512, Avx2Reads::Auto, ""},
        {"", VectorPath::Avx2, VectorPath::Avx2, Avx2Reads::Auto, ""},
        {"none", VectorPath::Avx512, VectorPath::None, Avx2Reads::Auto, ""},
        {"AVX2", VectorPath::Avx512, VectorPath::Avx2, Avx2Reads::Auto, ""},
        {"avx512", VectorPath::Avx512, VectorPath::Avx512, Avx2Reads::Auto, ""},
        {"avx2", VectorPath::Avx2, VectorPath::Avx2, Avx2Reads::Auto, ""},
        {"avx2-gather", VectorPath::Avx512, VectorPath::Avx2, Avx2Reads::Gathers, ""},
        {"AVX2-Scalar", VectorPath::Avx2, VectorPath::Avx2, Avx2Reads::Loads, ""},
        {"avx512", VectorPath::Avx2, VectorPath::Avx2, Avx2Reads::Auto,
         "does not have it; using avx2"},
        {"avx2", VectorPath::None, VectorPath::None, Avx2Reads::Auto,
         "does not have it; using none"},
        {"avx2-scalar", VectorPath::None, VectorPath::None, Avx2Reads::Auto,
         "does not have it; using none"},
        {"sse4", VectorPath::Avx2, VectorPath::Avx2, Avx2Reads::Auto,
         "is not none, avx2, avx2-gather, avx2-scalar or avx512; using avx2"},
        {"avx", VectorPath::Avx2, VectorPath::Avx2, Avx2Reads::Auto, "is not none"},
        {"avx2-", VectorPath::Avx2, VectorPath::Avx2, Avx2Reads::Auto, "is not none"},
    };
    for (const Case& c : cases) {
        std::string note = "stale";
        const kern::VectorChoice chosen = kern::vectorChoiceFor(c.value, c.supported, note);
        EXPECT_EQ(chosen.path, c.chosen) << (c.value ? c.value : "unset");
        EXPECT_EQ(chosen.reads, c.reads) << (c.value ? c.value : "unset");
        if (*c.note)
            EXPECT_NE(note.find(c.note), std::string::npos) << note;
        else
            EXPECT_EQ(note, "") << (c.value ? c.value : "unset");
    }
}

// Plain loads on AMD's processors (whose AVX2 gathers are slow up to Zen 3;
// later ones take the AVX-512 path) with FMA (the loads' variant uses it),
// gathers elsewhere.
TEST(VectorChoice, Avx2ReadsByProcessor) {
    struct Case {
        kern::ProcessorKind kind;
        Avx2Reads reads;
    } cases[] = {
        {{true, 0x17, true}, Avx2Reads::Loads},     // Zen, Zen 2
        {{true, 0x19, true}, Avx2Reads::Loads},     // Zen 3
        {{true, 0x15, true}, Avx2Reads::Loads},     // Excavator
        {{true, 0x19, false}, Avx2Reads::Gathers},  // FMA hidden
        {{true, 0x1a, true}, Avx2Reads::Gathers},   // Zen 5, untried
        {{false, 6, true}, Avx2Reads::Gathers},     // Intel
        {{false, 0, false}, Avx2Reads::Gathers},    // unknown
    };
    for (const Case& c : cases)
        EXPECT_EQ(kern::avx2ReadsFor(c.kind), c.reads) << c.kind.amd << " " << c.kind.family;
}

}  // namespace
