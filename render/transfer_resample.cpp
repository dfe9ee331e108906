/*
 * Queries the kernel's linear transfer sampler at each output texel centre: m = 4 samples 0.125,
 * 0.375, 0.625, 0.875.
 */
#include "render/transfer_resample.h"

#include "kernel/texture_sampler.h"

std::vector<float4> resampleTransfer(const float4* table, size_t n, size_t m) {
    const kern::TransferSampler sampler{table, static_cast<int>(n), static_cast<float>(n)};
    std::vector<float4> out(m);
    for (size_t j = 0; j < m; ++j)
        out[j] = sampler.linear((static_cast<float>(j) + 0.5f) / static_cast<float>(m));
    return out;
}
