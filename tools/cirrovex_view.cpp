// cirrovex-view: the viewer and its controls on a volume read from a file,
// with no link to a kernel.
#include <cstdio>
#include <optional>
#include <string>

#include "render/controls.h"
#include "render/orientation_cues.h"
#include "render/viewer.h"
#include "tools/view_options.h"
#include "tools/view_setup.h"

int main(int argc, char** argv) {
    cvx::ViewOptions o;
    if (const std::optional<int> status = cvx::takeViewOptions(argc, argv, false, o))
        return *status;
    std::string error;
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
