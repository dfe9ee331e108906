/*
 * Renders the frame a call asks for into one shared buffer and reuses that buffer while the render
 * key stays the same. A failed or stopped render leaves the kept flag cleared, so the next call
 * renders afresh.
 */
#include "render/call_frame.h"

#include "render/redisplay.h"
#include "render/render_key.h"
#include "render/render_state.h"

namespace {

std::vector<uint8_t> g_frame;
RenderKey g_key;
bool g_kept = false;
unsigned long g_rendered = 0;

// The image size of a frame for a call, put back however the frame ends.
struct ImageSizeFor {
    unsigned int w, h;
    // Saves the current image size before switching to the call's size, so the destructor can put
    // it back on every return path.
    ImageSizeFor(unsigned int fw, unsigned int fh) : w(width), h(height) {
        if (fw != w || fh != h) setImageSize(fw, fh);
    }
    ~ImageSizeFor() {
        if (width != w || height != h) setImageSize(w, h);
    }
    ImageSizeFor(const ImageSizeFor&) = delete;
    ImageSizeFor& operator=(const ImageSizeFor&) = delete;
};

}  // namespace

gpu::Status callFrame(const std::vector<uint8_t>*& frame, unsigned int& w, unsigned int& h,
                      BetweenBands between, bool* stopped) {
    callFrameSize(w, h);
    frame = &g_frame;
    if (stopped) *stopped = false;
    const ImageSizeFor size(w, h);
    // The key is taken after the size switch, so it is read under the call's size.
    const RenderKey key = currentRenderKey(viewMatrixSourceId());
    if (g_kept && key == g_key) return gpu::Status::Success;
    g_kept = false;
    bool stop = false;
    const gpu::Status s = renderTopRowFirst(g_frame, between, &stop);
    if (stopped) *stopped = stop;
    if (s != gpu::Status::Success || stop) return s;
    ++g_rendered;
    g_key = key;
    g_kept = true;
    return s;
}

unsigned long callFramesRendered() { return g_rendered; }
