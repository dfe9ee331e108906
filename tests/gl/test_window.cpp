#include "test_window.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

bool xDisplayAvailable();

bool openTestWindow(const char* title, int w, int h) {
    // glutInit ends the process when there is no display; ask X first.
    if (!xDisplayAvailable()) return false;
    int argc = 1;
    char name[] = "gl_test";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE);
    glutInitWindowSize(w, h);
    glutCreateWindow(title);
    return glewInit() == GLEW_OK && glewIsSupported("GL_VERSION_2_0 GL_ARB_pixel_buffer_object");
}
