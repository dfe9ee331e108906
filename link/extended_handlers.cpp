// The handlers of the extended functions.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "link/extended_functions.h"
#include "link/handler_steps.h"
#include "link/headless.h"
#include "render/call_frame.h"
#include "render/frame.h"
#include "render/orientation_cues.h"
#include "render/orthonormal_axes.h"
#include "render/redisplay.h"
#include "render/render_modes.h"
#include "render/render_state.h"
#include "render/scene.h"

namespace {

// Both sides of a submitted window size must lie between 1 and this bound.
constexpr int kLargestFrameSide = 8192;

}  // namespace

// The four reals arrive as density, brightness, transfer offset and transfer scale; any other
// count is refused.
int SubmitRenderParameters(MLINK link) { return realListUpdate(link, 4, setRenderParameters); }

int SubmitVoxelSpacing(MLINK link) { return realListUpdate(link, 3, setVoxelSpacing); }

int SubmitView(MLINK link) { return realListUpdate(link, 6, setView); }

// Takes no arguments and cannot fail; the reply is 1, or Abort[] when an abort arrived.
int ResetView(MLINK link) {
    resetView();
    return updateReply(link, 1);
}

int SubmitWindowSize(MLINK link) {
    long n = 0;
    int w = 0, h = 0;
    // The size is checked only after endOfCall has consumed the packet. A refused size such as {0,
    // 600} still leaves the link at the next packet, with the frame size unchanged.
    if (!MLCheckFunction(link, "List", &n) || n != 2 || !MLGetInteger(link, &w) ||
        !MLGetInteger(link, &h) || !endOfCall(link) || w < 1 || h < 1 || w > kLargestFrameSide ||
        h > kLargestFrameSide)
        return 0;
    // Both values are at least 1 here, so the casts to unsigned cannot wrap.
    setFrameSize(static_cast<unsigned int>(w), static_cast<unsigned int>(h));
    return updateReply(link, 1);
}

int SubmitRenderMode(MLINK link) {
    const char* name = nullptr;
    if (!MLGetString(link, &name)) return 0;
    RenderMode mode{};
    // renderModeFromName decides which names are accepted. The string is released whether or not
    // it was.
    const bool ok = endOfCall(link) && renderModeFromName(name, mode);
    MLReleaseString(link, name);
    if (!ok) return 0;
    renderMode = mode;
    return updateReply(link, 1);
}

namespace {

// True or False, by its plain name or its full one.
bool booleanSymbol(std::string_view name, bool& value) {
    // "System`True" loses its seven-character context and is then treated like "True"; any other
    // name is refused.
    if (name.starts_with("System`")) name.remove_prefix(7);
    if (name != "True" && name != "False") return false;
    value = name == "True";
    return true;
}

}  // namespace

int SubmitJitter(MLINK link) {
    const char* name = nullptr;
    if (!MLGetSymbol(link, &name)) return 0;
    bool on = false;
    // The symbol is read and released before anything is stored, so a refused value leaves
    // `jitter` unchanged.
    const bool ok = endOfCall(link) && booleanSymbol(name, on);
    MLReleaseSymbol(link, name);
    if (!ok) return 0;
    jitter = on;
    return updateReply(link, 1);
}

int SubmitCompositingOrder(MLINK link) {
    const char* name = nullptr;
    if (!MLGetString(link, &name)) return 0;
    const std::string_view order = name;
    const bool ok = endOfCall(link) && (order == "FrontToBack" || order == "BackToFront");
    // Worked out before the release, because `order` views the string that MLReleaseString frees.
    const bool fromEye = order == "FrontToBack";
    MLReleaseString(link, name);
    if (!ok) return 0;
    frontToBack = fromEye;
    return updateReply(link, 1);
}

namespace {

// {} clears; a 3 x 3 matrix of finite reals with independent columns sets
// (made orthonormal). Anything else, or heads other than List, is refused.
bool readOrientation(const float* data, const int* dims, char** heads, int depth,
                     std::optional<std::array<double, 9>>& out) {
    // Every level must have the head List; missing heads are refused.
    for (int i = 0; i < depth; ++i)
        if (!heads || std::strcmp(heads[i], "List") != 0) return false;
    // A one-level list of length 0, that is {}, clears the orientation.
    if (depth == 1 && dims[0] == 0) {
        out.reset();
        return true;
    }
    // Only a 3 x 3 array is accepted. Its nine values are read row by row, and a result with no
    // value refuses the matrix.
    if (depth != 2 || dims[0] != 3 || dims[1] != 3) return false;
    std::array<double, 9> m;
    for (int k = 0; k < 9; ++k) m[k] = static_cast<double>(data[k]);
    out = orthonormalAxes(m);
    return out.has_value();
}

}  // namespace

int SubmitOrientation(MLINK link) {
    float* data = nullptr;
    int* dims = nullptr;
    char** heads = nullptr;
    int depth = 0;
    if (!MLGetReal32Array(link, &data, &dims, &heads, &depth)) return 0;
    std::optional<std::array<double, 9>> orientation;
    const bool ok = endOfCall(link) && readOrientation(data, dims, heads, depth, orientation);
    MLReleaseReal32Array(link, data, dims, heads, depth);
    if (!ok) return 0;
    // A null pointer clears the cue orientation; otherwise the nine orthonormalised values are
    // passed on.
    setCueOrientation(orientation ? orientation->data() : nullptr);
    return updateReply(link, 1);
}

int GetFrame(MLINK link) {
    // callFrame keeps the frame between calls, so a run of frames allocates
    // nothing after the first and an unchanged state renders nothing.
    const std::vector<uint8_t>* rgba = nullptr;
    unsigned int w = 0, h = 0;
    bool stopped = false;
    // When callFrameGoesOn stops the frame, the reply is Abort[] instead of pixels.
    if (callFrame(rgba, w, h, callFrameGoesOn, &stopped) != gpu::Status::Success) return 0;
    if (stopped) return MLPutFunction(link, "Abort", 0);
    // Dimensions are height, width, 4, so the rows come out as one list each.
    const int dims[3] = {static_cast<int>(h), static_cast<int>(w), 4};
    return MLPutByteArray(link, rgba->data(), dims, nullptr, 3);  // a List at every level
}

namespace {

// Writes a List header with the count and then each value. It returns 0 at the first failed put,
// leaving the expression unfinished.
int putReals(MLINK link, std::initializer_list<float> values) {
    if (!MLPutFunction(link, "List", static_cast<int>(values.size()))) return 0;
    for (float v : values)
        if (!MLPutReal32(link, v)) return 0;
    return 1;
}

int putIntegers(MLINK link, std::initializer_list<int> values) {
    if (!MLPutFunction(link, "List", static_cast<int>(values.size()))) return 0;
    for (int v : values)
        if (!MLPutInteger(link, v)) return 0;
    return 1;
}

int putBoolean(MLINK link, bool value) { return MLPutSymbol(link, value ? "True" : "False"); }

// A rule's key and the function that writes its value.
struct StateEntry {
    const char* key;
    int (*put)(MLINK);
};

// In the order callers rely on.
const StateEntry kState[] = {
    {"Density", [](MLINK l) { return MLPutReal32(l, density); }},
    {"Brightness", [](MLINK l) { return MLPutReal32(l, brightness); }},
    {"TransferOffset", [](MLINK l) { return MLPutReal32(l, transferOffset); }},
    {"TransferScale", [](MLINK l) { return MLPutReal32(l, transferScale); }},
    {"ViewRotation",
     [](MLINK l) {
         return putReals(l, {viewRotation.x, viewRotation.y, viewRotation.z});
     }},
    {"ViewTranslation",
     [](MLINK l) {
         return putReals(l, {viewTranslation.x, viewTranslation.y, viewTranslation.z});
     }},
    {"VoxelSpacing",
     [](MLINK l) {
         return putReals(l, {voxelSpacing[0], voxelSpacing[1], voxelSpacing[2]});
     }},
    {"VolumeDimensions",
     [](MLINK l) {
         // VolumeDimensions is {} until a volume array exists.
         return d_volumeArray ? putIntegers(l, {volumeDims[0], volumeDims[1], volumeDims[2]})
                              : MLPutFunction(l, "List", 0);
     }},
    {"Background",
     [](MLINK l) {
         return putReals(l, {bgcolor.x, bgcolor.y, bgcolor.z});
     }},
    {"WindowSize",
     [](MLINK l) {
         unsigned int w = 0, h = 0;
         // The window size comes from the frame callFrame keeps.
         callFrameSize(w, h);
         return putIntegers(l, {static_cast<int>(w), static_cast<int>(h)});
     }},
    {"LinearFiltering", [](MLINK l) { return putBoolean(l, linearFiltering); }},
    {"RenderMode", [](MLINK l) { return MLPutString(l, renderModeName(renderMode)); }},
    {"Jitter", [](MLINK l) { return putBoolean(l, jitter); }},
    {"CompositingOrder",
     [](MLINK l) { return MLPutString(l, frontToBack ? "FrontToBack" : "BackToFront"); }},
    {"Orientation",
     [](MLINK l) {
         // {} when no orientation is set. Otherwise the nine doubles are sent as three rows of
         // three reals; at(5), for example, is row 1, column 2.
         const std::optional<std::array<double, 9>> o = cueOrientation();
         if (!o) return MLPutFunction(l, "List", 0);
         if (!MLPutFunction(l, "List", 3)) return 0;
         const auto at = [&](int k) { return static_cast<float>((*o)[k]); };
         for (int row = 0; row < 3; ++row)
             if (!putReals(l, {at(3 * row), at(3 * row + 1), at(3 * row + 2)})) return 0;
         return 1;
     }},
};

}  // namespace

int GetState(MLINK link) {
    // The rule count comes from kState itself, so a new entry is counted automatically.
    if (!MLPutFunction(link, "List", static_cast<int>(std::size(kState)))) return 0;
    for (const StateEntry& e : kState)
        if (!MLPutFunction(link, "Rule", 2) || !MLPutString(link, e.key) || !e.put(link)) return 0;
    return 1;
}
