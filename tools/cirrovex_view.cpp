// cirrovex-view: the viewer and its controls on a volume read from a file,
// with no link to a kernel.
#include <cstdio>
#include <string>

#include "render/controls.h"
#include "render/orientation_cues.h"
#include "render/viewer.h"
#include "tools/view_options.h"
#include "tools/view_setup.h"

int main(int argc, char** argv) {
    cvx::ViewOptions o;
    std::string error;
    if (!cvx::parseViewOptions(argc, argv, false, o, error)) {
        std::fprintf(stderr, "cirrovex-view: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (o.help) {
        std::fputs(cvx::viewUsage(false).c_str(), stdout);
        return 0;
    }
    // With no device the viewer itself says so and returns.
    if (cvx::selectViewBackend(o, error)) {
        cvx::LoadedScene loaded;
        if (!cvx::loadScene(o, error, &loaded)) {
            std::fprintf(stderr, "cirrovex-view: %s\n", error.c_str());
            return 1;
        }
        cvx::applyViewParameters(o, loaded);
        if (loaded.orientation) setCueOrientation(loaded.orientation->data());
    }
    setExtendedControls(true);  // a viewer of files has the reset key and the wheel
    return volumeRender(argc, argv);
}
