/*
 * Turns a CIRROVEX_VECTOR value into a path and AVX2 read mode, and reads the processor's maker,
 * family and FMA bit from cpuid so that avx2ReadsFor can pick loads or gathers. vectorChoiceFor
 * falls back to the processor's widest path, with a note, whenever the value cannot be honoured.
 */
#include "kernel/vector_choice.h"

#include <strings.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kern {

namespace {

struct Named {
    const char* name;
    VectorChoice choice;
};

// Names are matched case-insensitively, so "AVX2" picks the second row; rows that give no reads
// keep Auto.
constexpr Named kNames[] = {
    {"none", {VectorPath::None}},
    {"avx2", {VectorPath::Avx2}},
    {"avx2-gather", {VectorPath::Avx2, Avx2Reads::Gathers}},
    {"avx2-scalar", {VectorPath::Avx2, Avx2Reads::Loads}},
    {"avx512", {VectorPath::Avx512}},
};

}  // namespace

bool vectorChoiceNamed(const char* value, VectorChoice& choice) {
    for (const Named& n : kNames)
        if (strcasecmp(value, n.name) == 0) {
            choice = n.choice;
            return true;
        }
    return false;
}

VectorChoice vectorChoiceFor(const char* value, VectorPath supported, std::string& note) {
    note.clear();
    if (!value || !*value) return VectorChoice{supported};
    VectorChoice named;
    if (!vectorChoiceNamed(value, named)) {
        note = std::string("cirrovex: CIRROVEX_VECTOR=") + value +
               " is not none, avx2, avx2-gather, avx2-scalar or avx512; using " +
               vectorPathName(supported) + "\n";
        return VectorChoice{supported};
    }
    // Compares the enumerators' order: a named path ordered after `supported`, such as avx512
    // where supported is Avx2, falls back.
    if (named.path > supported) {
        note = std::string("cirrovex: CIRROVEX_VECTOR=") + value +
               ": this processor does not have it; using " + vectorPathName(supported) + "\n";
        return VectorChoice{supported};
    }
    return named;
}

const char* vectorPathName(VectorPath path) {
    switch (path) {
        case VectorPath::None:
            return "none";
        case VectorPath::Avx2:
            return "avx2";
        case VectorPath::Avx512:
            return "avx512";
    }
    return "?";
}

ProcessorKind processorKind() {
    ProcessorKind k;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a, b, c, d;
    // Leaf 0 gives the vendor string in b, d, c order; the zero-initialised 13th byte ends it for
    // strcmp.
    if (!__get_cpuid(0, &a, &b, &c, &d)) return k;
    char vendor[13] = {};
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    k.amd = std::strcmp(vendor, "AuthenticAMD") == 0 || std::strcmp(vendor, "HygonGenuine") == 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return k;
    // Family is bits 8 to 11 of leaf 1's eax; only when they read 0xf is the extended family (bits
    // 20 to 27) added, e.g. 0xf plus 0xa gives 0x19. FMA is bit 12 of ecx.
    const unsigned base = (a >> 8) & 0xf;
    k.family = base == 0xf ? base + ((a >> 20) & 0xff) : base;
    k.fma = (c >> 12) & 1;
#endif
    return k;
}

Avx2Reads avx2ReadsFor(const ProcessorKind& kind) {
    // For example, AMD family 0x19 with FMA gives Loads; family 0x1a, any other maker, or no FMA
    // gives Gathers.
    return kind.amd && kind.family <= 0x19 && kind.fma ? Avx2Reads::Loads : Avx2Reads::Gathers;
}

}  // namespace kern
