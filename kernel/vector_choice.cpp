#include "kernel/vector_choice.h"

#include <strings.h>

namespace kern {

bool vectorPathNamed(const char* value, VectorPath& path) {
    for (VectorPath p : {VectorPath::None, VectorPath::Avx2, VectorPath::Avx512})
        if (strcasecmp(value, vectorPathName(p)) == 0) {
            path = p;
            return true;
        }
    return false;
}

VectorPath vectorPathFor(const char* value, VectorPath supported, std::string& note) {
    note.clear();
    if (!value || !*value) return supported;
    VectorPath named;
    if (!vectorPathNamed(value, named)) {
        note = std::string("cirrovex: CIRROVEX_VECTOR=") + value +
               " is not none, avx2 or avx512; using " + vectorPathName(supported) + "\n";
        return supported;
    }
    if (named > supported) {
        note = std::string("cirrovex: CIRROVEX_VECTOR=") + value +
               ": this processor does not have it; using " + vectorPathName(supported) + "\n";
        return supported;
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

}  // namespace kern
