// cirrovex-headless: the installable program's --headless mode as a program
// of its own, built without the viewer, so that it links no X11, OpenGL, GLUT
// or GLEW and starts on a machine that has none of them. It takes the same
// command line as `cirrovex --headless` (the switches are accepted and
// implied) and serves the same functions.
#include "link/extended_functions.h"
#include "link/headless.h"
#include "link/link_state.h"
#include "link/open_link.h"
#include "link/switches.h"
#include "render/frame.h"
#include "render/render_state.h"
#include "render/upload.h"

int main(int argc, char** argv) {
    takeSwitches(argc, argv);
    copy_ML_transfer_function(kDefaultTransfer, kDefaultTransferEntries);

    if (openLinkFromCommandLine(argc, argv)) {
        installedFunctions = extendedFunctions();
        // Frames for GetFrame[] use the window's texture settings.
        initCuda();
        setImageSize(width, height);
        frontToBack = true;  // as the extended program: rays stop once the rest cannot show
        if (installExtendedFunctionCalls(ml_link)) runHeadless();
    }
    closeLink();
    return linkDone ? 0 : 1;
}
