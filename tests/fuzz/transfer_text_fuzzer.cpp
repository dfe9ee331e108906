// libFuzzer target for transfer functions in text: lines "r g b a", blank
// lines and # comments.
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "tools/transfer_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeInput(".txt", data, size);
    std::string error;
    std::vector<float> entries;
    cvx::loadTransferFunction(path, entries, error);
    return 0;
}
