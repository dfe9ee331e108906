#include "render/progressive.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "render/cue_overlay.h"
#include "render/frame.h"
#include "render/frame_budget.h"
#include "render/orientation_cues.h"
#include "render/render_key.h"
#include "render/render_state.h"
#include "render/upload.h"
#include "render/upscale.h"
#include "render/viewer_callbacks.h"
#include "render/window_image.h"
#include "render/window_title.h"

namespace {

using Clock = std::chrono::steady_clock;

// Changes closer together than this are one movement: the frames between
// them are reduced ones.
constexpr double kMovingGapMs = 150.0;
// A single change whose full frame would take longer than this shows a
// reduced frame first (a new volume, a call from a script); a shorter one
// is soon enough as it is.
constexpr double kPromptMs = 250.0;
// Before any frame was timed: a frame larger than this starts reduced, by
// this much.
constexpr double kUnknownPixels = 512.0 * 512.0;
constexpr double kFirstScale = 4.0;

bool g_on = false;
ProgressiveSettings g_settings;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

const Clock::time_point g_start = Clock::now();

// What the window shows and what is under way.
struct LoopState {
    FrameHistory history;  // ms per pixel of the last frames and bands
    RenderKey seen;        // the state at the last display
    bool seenAny = false;
    Clock::time_point lastChange{}, changeBefore{};
    RenderKey shownFull;  // the full frame in the pixel buffer
    bool shownFullValid = false;
    bool shownReduced = false;      // the window shows a reduced frame of `seen`
    bool reducedWhileHeld = false;  // drawn while a mouse button was down
    // The full frame being rendered in bands into `job`.
    bool jobActive = false;
    RenderKey jobKey;
    unsigned int jobNextRow = 0;
    double jobMs = 0.0;
    Clock::time_point jobStart{};
    void* job = nullptr;
    size_t jobBytes = 0;
    // The reduced frame's device buffer and its pixels on the host.
    void* reduced = nullptr;
    size_t reducedBytes = 0;
    std::vector<uint32_t> reducedPixels;
    unsigned int texture = 0, textureW = 0, textureH = 0;
    // Reduced frames scaled up on the processor (see reducedPastOpenGL).
    bool softwareKnown = false, software = false;
    unsigned long frames = 0;
    bool titled = false;
    // What putting a reduced frame on the screen takes beyond rendering it
    // (the texture, the scaled drawing, the swap), averaged.
    double drawMs = 0.0;
    uint64_t uploads = 0;  // the upload count at the last display
    // The expression arriving over the link, since when, and whether the
    // title names it.
    uint64_t inTotal = 0, inArrived = 0;
    Clock::time_point inSince{};
    bool inNamed = false;
    // A resize a call asked for, and the redraws still to come after it.
    Clock::time_point resizedAt{};
    int resizeRedraws = 0;
} g;

// After a resize that a call asked for, the window system takes a while to
// give the window its new size, and what is drawn before it has may land in
// the old size's buffer (the window stays black, and nothing asks for a
// frame again): the frame is drawn once more at these times after it.
constexpr double kResizeRedrawMs[] = {150.0, 500.0};
constexpr int kResizeRedraws = 2;

// Work that takes longer than this is named in the title (a frame's
// progress, an expression arriving over the link).
constexpr double kNamedMs = 300.0;

// Volumes from this many voxels on take long enough over their first frame
// (tables built from the volume, then the frame) that the title says so.
constexpr double kLargeVolume = 64.0 * 1024 * 1024;

// The part of the budget a reduced frame's rendering may take.
double renderBudgetMs() {
    return std::max(0.25 * g_settings.budgetMs, g_settings.budgetMs - g.drawMs);
}

bool ensureDevice(void*& buffer, size_t& have, size_t bytes) {
    if (bytes <= have && buffer) return true;
    gpu::deviceFree(buffer);
    buffer = nullptr;
    have = 0;
    if (gpu::deviceMalloc(&buffer, bytes) != gpu::Status::Success) {
        buffer = nullptr;
        return false;
    }
    have = bytes;
    return true;
}

void stats(const char* kind, const char* why, double ms, double scale, unsigned int w,
           unsigned int h) {
    ++g.frames;
    if (!g_settings.stats) return;
    std::fprintf(stderr,
                 "cirrovex-frame-stats %lu t=%.1f ms=%.1f draw=%.1f scale=%.2f step=1 size=%ux%u "
                 "%s %s\n",
                 g.frames, msBetween(g_start, Clock::now()), ms, g.drawMs, scale, w, h, kind, why);
}

// The progress note in the window's title (composed with the rest there).
void setTitle(const char* note) {
    setTitleNote(note);
    showWindowTitle();
    g.titled = note[0] != '\0';
}

// The reduced frame as a texture, drawn over the window as a linearly
// filtered quad.
void drawScaledTexture(unsigned int w, unsigned int h) {
    if (!g.texture) glGenTextures(1, &g.texture);
    glBindTexture(GL_TEXTURE_2D, g.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w != g.textureW || h != g.textureH) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                     0, GL_RGBA, GL_UNSIGNED_BYTE, g.reducedPixels.data());
        g.textureW = w;
        g.textureH = h;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                        GL_RGBA, GL_UNSIGNED_BYTE, g.reducedPixels.data());
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    drawCueOverlay();
}

// Whether reduced frames go to the window through the X server: software
// OpenGL, and no letters to draw over them.
bool reducedPastOpenGL() {
    if (!g.softwareKnown) {
        g.software = softwareOpenGL();
        g.softwareKnown = true;
    }
    return g.software && !sideLettersShown();
}

// The reduced frame scaled up with linear filtering on the processor, into
// the image shared with the X server, and put into the window.
bool putUpscaled(unsigned int w, unsigned int h) {
    uint32_t* pixels = windowImagePixels(width, height);
    if (!pixels) return false;
    upscaleBilinear(g.reducedPixels.data(), w, h, pixels, width, height,
                    {.bgra = true, .topDown = true});
    if (!putWindowImage()) return false;
    if (cuesEnabled()) showWindowTitle();
    return true;
}

// A reduced frame at `scale`, drawn over the whole window with linear
// filtering.
bool drawReduced(double scale, const char* why) {
    const unsigned int fullW = width, fullH = height;
    const unsigned int w = reducedSide(fullW, scale), h = reducedSide(fullH, scale);
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    if (!ensureDevice(g.reduced, g.reducedBytes, bytes)) return false;
    const auto t0 = Clock::now();
    buildWindowViewMatrix();
    setImageSize(w, h);
    gpu::Status s = renderFrame(static_cast<uint32_t*>(g.reduced));
    g.reducedPixels.resize(static_cast<size_t>(w) * h);
    if (s == gpu::Status::Success)
        s = gpu::memcpy(g.reducedPixels.data(), g.reduced, bytes, gpu::MemcpyKind::DeviceToHost);
    setImageSize(fullW, fullH);
    if (s != gpu::Status::Success) return frameFailed(s);
    const auto t1 = Clock::now();
    const double ms = msBetween(t0, t1);
    recordFrame(g.history, ms, static_cast<double>(w) * h);

    if (!(reducedPastOpenGL() && putUpscaled(w, h))) {
        drawScaledTexture(w, h);
        glutSwapBuffers();
        glutReportErrors();
    }
    const double draw = msBetween(t1, Clock::now());
    g.drawMs = g.drawMs > 0.0 ? 0.7 * g.drawMs + 0.3 * draw : draw;
    stats("reduced", why, ms, scale, w, h);
    return true;
}

// A frame that cannot be rendered is not tried again until something
// changes (the loop would spin on it).
void stopAfterFailure() {
    g.jobActive = false;
    g.shownReduced = false;
}

void startFullFrame(const RenderKey& key) {
    g.jobActive = true;
    g.jobKey = key;
    g.jobNextRow = 0;
    g.jobMs = 0.0;
    g.jobStart = Clock::now();
}

// One band of the full frame; when it was the last, the frame goes into the
// pixel buffer and is shown.
void continueFullFrame(const char* why) {
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    if (!ensureDevice(g.job, g.jobBytes, bytes)) {
        stopAfterFailure();
        return;
    }
    uint32_t* out = static_cast<uint32_t*>(g.job);
    const auto t0 = Clock::now();
    buildWindowViewMatrix();
    if (g.jobNextRow == 0) beginFrame(out);
    const unsigned int rows = gridSize.y;
    // Without reduced frames a moving view would abandon every banded frame
    // before it is shown: frames are then whole, as the plain loop draws them.
    // Bands of twice the budget: each costs a start of the cores' work, which
    // on a busy machine can wait for a time slice; a new event waits for one
    // band at most.
    const unsigned int n = gpu::launchesInBands() && g_settings.reduced
                               ? bandBlockRows(g.history, width, blockSize.y,
                                               std::max(2.0 * g_settings.budgetMs, 20.0), 8)
                               : rows;
    const unsigned int end = rows - g.jobNextRow > n ? g.jobNextRow + n : rows;
    if (const gpu::Status s = renderBand(out, g.jobNextRow, end); s != gpu::Status::Success) {
        frameFailed(s);
        stopAfterFailure();
        return;
    }
    const double ms = msBetween(t0, Clock::now());
    recordFrame(g.history, ms, static_cast<double>(width) * (end - g.jobNextRow) * blockSize.y);
    g.jobMs += ms;
    g.jobNextRow = end;
    if (end < rows) {
        // A long frame says how far it got.
        if (msBetween(g.jobStart, Clock::now()) > kNamedMs) {
            char title[64];
            std::snprintf(title, sizeof title, "rendering %u%%", 100 * end / rows);
            setTitle(title);
        }
        glutPostRedisplay();
        return;
    }
    g.jobActive = false;
    g.shownReduced = false;
    recordWholeFrame(g.history, g.jobMs, static_cast<double>(width) * height);
    if (!showFrame(g.job)) return;
    if (g.titled) setTitle("");
    g.shownFull = g.jobKey;
    g.shownFullValid = true;
    stats("full", why, g.jobMs, 1.0, width, height);
}

}  // namespace

void useProgressiveFrames(const ProgressiveSettings& settings) {
    g_on = true;
    g_settings = settings;
}

bool progressiveFrames() { return g_on; }
ProgressiveSettings& progressiveSettings() { return g_settings; }

void progressiveBufferLost() { g.shownFullValid = false; }

void toggleReducedFrames() { g_settings.reduced = !g_settings.reduced; }

void progressiveReceiving(uint64_t arrived, uint64_t total) {
    if (!g_on) return;
    const auto now = Clock::now();
    if (total == 0) {
        g.inTotal = g.inArrived = 0;
        if (g.inNamed) {
            g.inNamed = false;
            setTitleReceiving("");
            showWindowTitle();
        }
        return;
    }
    if (total != g.inTotal || arrived < g.inArrived) {
        g.inTotal = total;
        g.inSince = now;
    }
    g.inArrived = arrived;
    if (!g.inNamed && msBetween(g.inSince, now) < kNamedMs) return;
    g.inNamed = true;
    setTitleReceiving(receivingNote(arrived, total));
    showWindowTitle();
}

namespace {

// Whether the full frame of the reduced one on show is due: after a quiet
// time, or at once when the button that dragged the view is let go (no
// motion can follow it).
bool pauseDue(Clock::time_point now) {
    return g.shownReduced && (msBetween(g.lastChange, now) >= g_settings.refineDelayMs ||
                              (g.reducedWhileHeld && buttonState == 0));
}

}  // namespace

bool progressiveBusy() {
    if (!g_on) return false;
    if (g.jobActive) return true;
    return pauseDue(Clock::now());
}

void progressiveResized() {
    g.resizedAt = Clock::now();
    g.resizeRedraws = kResizeRedraws;
}

bool progressivePoll() {
    if (!g_on || g.jobActive) return false;
    if (g.resizeRedraws > 0 &&
        msBetween(g.resizedAt, Clock::now()) >= kResizeRedrawMs[kResizeRedraws - g.resizeRedraws]) {
        --g.resizeRedraws;
        glutPostRedisplay();
        return true;
    }
    if (!pauseDue(Clock::now())) return false;
    glutPostRedisplay();
    return true;
}

void progressiveDisplay() {
    if (width == 0 || height == 0) return;
    const auto now = Clock::now();
    const RenderKey key = currentRenderKey(nullptr);
    const bool changed = !g.seenAny || !(key == g.seen);
    if (changed) {
        g.changeBefore = g.seenAny ? g.lastChange : Clock::time_point{};
        g.lastChange = now;
        g.seen = key;
        g.seenAny = true;
        g.shownReduced = false;
    }
    if (uploadGeneration() != g.uploads) {
        g.uploads = uploadGeneration();
        const double voxels = static_cast<double>(volumeDims[0]) * volumeDims[1] * volumeDims[2];
        if (voxels >= kLargeVolume) setTitle("building tables");
    }
    // A full frame of a state that has gone is of no use any more.
    if (g.jobActive && !(g.jobKey == key)) g.jobActive = false;

    if (g.jobActive) {
        continueFullFrame("refine");
        return;
    }
    if (g.shownFullValid && g.shownFull == key) {
        // Nothing changed (an expose): the pixel buffer still holds the frame.
        showFrame(nullptr);
        stats("reuse", "expose", 0.0, 1.0, width, height);
        return;
    }
    const bool moving =
        buttonState != 0 || (g.changeBefore != Clock::time_point{} &&
                             msBetween(g.changeBefore, g.lastChange) < kMovingGapMs);
    const double pixels = static_cast<double>(width) * height;
    const double expected = expectedMs(g.history, width, height);
    const bool unknown = g.history.count == 0;
    bool reduce = false;
    if (g_settings.reduced && changed) {
        if (unknown)
            reduce = pixels > kUnknownPixels;
        else
            reduce = expected > (moving ? g_settings.budgetMs : kPromptMs);
    }
    // While the view keeps moving the full frame waits for a pause.
    const bool waitForPause = g.shownReduced && !pauseDue(now);
    if (reduce || waitForPause) {
        if (!waitForPause) {
            const double scale = chooseScale(g.history, width, height, renderBudgetMs(),
                                             g_settings.maxScale, kFirstScale);
            g.shownReduced = drawReduced(scale, moving ? "moving" : (unknown ? "first" : "change"));
            g.reducedWhileHeld = buttonState != 0;
        }
        return;
    }
    startFullFrame(key);
    continueFullFrame(changed ? "change" : (g.shownReduced ? "pause" : "redraw"));
}
