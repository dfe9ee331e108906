/*
 * Draws the orientation cues over each displayed frame. While cues are on, the window title is
 * always set. The four shadowed side letters are drawn at the window's edges only when they are
 * enabled and the window is at least 40 pixels each way.
 */
#include "render/cue_overlay.h"

#include <GL/freeglut.h>

#include <string>

#include "render/orientation_cues.h"
#include "render/render_state.h"
#include "render/viewer_callbacks.h"

namespace {

void drawText(const std::string& text, float x, float y, float red, float green, float blue) {
    glColor3f(red, green, blue);
    glRasterPos2f(x, y);
    for (char c : text) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_18, c);
}

// A letter with a dark shadow, readable on any picture; (x, y) is where its
// box's centre goes, in the window's 0..1 coordinates.
void drawLetter(const std::string& text, float x, float y) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.c_str());
    // Width and height are turned into window fractions so the letter's box can be centred, with
    // 13 pixels used as the letter height.
    const float w = static_cast<float>(glutBitmapLength(GLUT_BITMAP_HELVETICA_18, s)) /
                    static_cast<float>(width);
    const float h = 13.0f / static_cast<float>(height);
    const float px = 1.0f / static_cast<float>(width), py = 1.0f / static_cast<float>(height);
    const float left = x - w / 2, bottom = y - h / 2;
    // The black copy, one pixel right and down, is drawn first so the coloured letter lands on top
    // of it.
    drawText(text, left + px, bottom - py, 0.0f, 0.0f, 0.0f);
    drawText(text, left, bottom, 1.0f, 0.9f, 0.3f);
}

}  // namespace

void drawCueOverlay() {
    if (!cuesEnabled()) return;
    showWindowTitle();
    if (!sideLettersShown() || width < 40 || height < 40) return;
    // The margin is 14 pixels. Example: at width 800, mx is 0.0175, so the right letter's centre
    // sits 14 pixels in from the edge.
    const float mx = 14.0f / static_cast<float>(width), my = 14.0f / static_cast<float>(height);
    drawLetter(sideAt(WindowEdge::Right, viewRotation), 1.0f - mx, 0.5f);
    drawLetter(sideAt(WindowEdge::Left, viewRotation), mx, 0.5f);
    drawLetter(sideAt(WindowEdge::Top, viewRotation), 0.5f, 1.0f - my);
    drawLetter(sideAt(WindowEdge::Bottom, viewRotation), 0.5f, my);
    glRasterPos2i(0, 0);
}
