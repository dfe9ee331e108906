/*
 * Writes each render-state value a frame depends on into the key's fixed array of 32-bit words, in
 * a fixed order. Floats go in by their bits, and 64-bit values and pointers as two words, low half
 * first. A change to any of these values, an upload, a view source or a bound array's address
 * therefore gives a different key.
 */
#include "render/render_key.h"

#include <bit>
#include <cstring>

#include "render/render_state.h"
#include "render/upload.h"

namespace {

struct KeyWriter {
    RenderKey& key;
    size_t at = 0;
    void put(uint32_t v) { key.bits[at++] = v; }
    // Floats by their bits: a NaN equals itself, and -0 differs from 0 as
    // the kernel may tell them apart.
    void put(float v) { put(std::bit_cast<uint32_t>(v)); }
    void put(float3 v) {
        put(v.x);
        put(v.y);
        put(v.z);
    }
    void put(uint64_t v) {
        put(static_cast<uint32_t>(v));
        put(static_cast<uint32_t>(v >> 32));
    }
};

}  // namespace

RenderKey currentRenderKey(const void* viewSource) {
    RenderKey key;
    KeyWriter w{key};
    // These writes fill 38 of the 44 words; the last six stay zero in every key, so they never
    // tell keys apart.
    w.put(width);
    w.put(height);
    w.put(density);
    w.put(brightness);
    w.put(transferOffset);
    w.put(transferScale);
    w.put(static_cast<uint32_t>(linearFiltering));
    w.put(bgcolor.x);
    w.put(bgcolor.y);
    w.put(bgcolor.z);
    w.put(bgcolor.w);
    w.put(viewAngel);
    w.put(static_cast<uint32_t>(renderMode));
    w.put(static_cast<uint32_t>(jitter));
    w.put(static_cast<uint32_t>(frontToBack));
    w.put(viewRotation);
    w.put(viewTranslation);
    w.put(box.min);
    w.put(box.max);
    w.put(box.scale);
    // Every upload attempt counts, refused ones included, so any upload call changes the key.
    w.put(uploadGeneration());
    w.put(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(viewSource)));
    w.put(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(d_volumeArray)));
    w.put(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(d_transferFuncArray)));
    return key;
}
