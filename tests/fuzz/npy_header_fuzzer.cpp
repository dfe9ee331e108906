// libFuzzer target for .npy files: the input is a whole file (magic,
// version, header length, the dict literal, data), read as a volume and as a
// transfer function.
#include <string>
#include <vector>

#include "fuzz_file.h"
#include "tools/transfer_file.h"
#include "tools/volume_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::writeInput(".npy", data, size);
    std::string error;
    cvx::Volume volume;
    cvx::loadVolume(path, {}, volume, error);
    std::vector<float> entries;
    cvx::loadTransferFunction(path, entries, error);
    return 0;
}
