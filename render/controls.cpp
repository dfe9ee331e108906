/*
 * Maps freeglut key, button and motion events onto the shared render state, and each handler ends
 * with a redisplay request. The extended bindings are ignored until setExtendedControls turns them
 * on, and that call also switches the cues on or off.
 */
#include "render/controls.h"

#include <GL/freeglut.h>

#include <cstdlib>

#include "render/orientation_cues.h"
#include "render/progressive.h"
#include "render/render_modes.h"
#include "render/render_state.h"
#include "render/scene.h"
#include "render/step.h"

namespace {

bool g_extended = false;

void step(float& value, double by) { value = steppedOnce(value, by); }

}  // namespace

void setExtendedControls(bool on) {
    g_extended = on;
    setCuesEnabled(on);
}

void keyboard(unsigned char key, int /*x*/, int /*y*/) {
    switch (key) {
        case 27:
            std::exit(0);
        case '=':
            step(density, 0.01);
            break;
        case '-':
            step(density, -0.01);
            break;
        case '+':
            step(density, 0.1);
            break;
        case '_':
            step(density, -0.1);
            break;
        case ']':
            step(brightness, 0.1);
            break;
        case '[':
            step(brightness, -0.1);
            break;
        case ';':
            step(transferOffset, 0.01);
            break;
        case '\'':
            step(transferOffset, -0.01);
            break;
        case '.':
            step(transferScale, 0.01);
            break;
        case ',':
            step(transferScale, -0.01);
            break;
        // While extended controls are off, these bindings only redisplay.
        case 'r':
            if (g_extended) resetView();
            break;
        case 'm':
            if (g_extended) renderMode = nextRenderMode(renderMode);
            break;
        case 'j':
            if (g_extended) jitter = !jitter;
            break;
        case 'p':
            if (g_extended) toggleReducedFrames();
            break;
        case 'o':
            if (g_extended) toggleSideLetters();
            break;
        case 'b':
            if (g_extended) frontToBack = !frontToBack;
            break;
        // Filtering toggles whether or not extended controls are on.
        case 'f':
            setLinearFiltering(!linearFiltering);
            break;
        default:
            break;
    }
    glutPostRedisplay();
}

void mouse(int button, int state, int x, int y) {
    // The wheel steps on its press and leaves the buttons held for a drag alone.
    if (g_extended && (button == 3 || button == 4)) {
        if (state == GLUT_DOWN) step(viewTranslation.z, button == 3 ? 0.1 : -0.1);
        glutPostRedisplay();
        return;
    }
    // X numbers buttons up to 255, but only 0 to 31 have a bit; a wider
    // shift would alias button 32 + b with button b.
    if (state == GLUT_DOWN) {
        if (button >= 0 && button < 32) buttonState |= static_cast<int>(1u << button);
    } else if (state == GLUT_UP)
        buttonState = 0;  // releasing any button forgets them all
    // Remembering the press position makes the first motion delta start from where the button went
    // down.
    ox = x;
    oy = y;
    glutPostRedisplay();
}

void motion(int x, int y) {
    const float dx = static_cast<float>(x - ox);
    const float dy = static_cast<float>(y - oy);
    // Exactly 3 means left and middle only, so a third button held with them falls through to the
    // pan branch.
    if (buttonState == 3) {  // left and middle: zoom
        step(viewTranslation.z, dy / 100.0);
    } else if (buttonState & 2) {  // middle: pan
        // Panning moves 0.01 per pixel, with y negated because window y grows downward.
        step(viewTranslation.x, dx / 100.0);
        step(viewTranslation.y, dy / -100.0);
    } else if (buttonState & 1) {  // left: rotate
        // A vertical drag turns about x and a horizontal drag about y. Example: a 50-pixel drag
        // down with the left button steps viewRotation.x by 10.
        step(viewRotation.x, dy / 5.0);
        step(viewRotation.y, dx / 5.0);
    }
    // Updating the origin on each event keeps every delta relative to the previous event.
    ox = x;
    oy = y;
    glutPostRedisplay();
}
