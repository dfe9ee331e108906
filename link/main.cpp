// cirrovex: the installable program. The kernel that launches it puts the
// link's parameters on the command line; the program installs its functions,
// answers calls until a volume arrives, then shows it and keeps answering from
// the viewer's idle pass. With --extended it installs the extended functions
// too; with --headless it never opens a window and serves until the link ends.
#include "link/extended_functions.h"
#include "link/headless.h"
#include "link/idle.h"
#include "link/link_state.h"
#include "link/ml_functions.h"
#include "link/open_link.h"
#include "link/switches.h"
#include "render/controls.h"
#include "render/frame.h"
#include "render/progressive.h"
#include "render/render_state.h"
#include "render/upload.h"
#include "render/viewer.h"

namespace {

void serve() {
    while (!volume_loaded) {
        const int packet =
            answerCalls(ml_link, installedFunctions.tramps, installedFunctions.count);
        if (packet != RESUMEPKT) {
            // The packet that ended serving is not answered; its contents are
            // skipped so that the idle pass can read the next one.
            if (packet != ILLEGALPKT && packet != CALLPKT) MLNewPacket(ml_link);
            return;
        }
        if (!MLRefuseToBeAFrontEnd(ml_link)) return;
    }
}

// The extended window's frame loop as the switches tune it.
ProgressiveSettings progressiveSettingsFrom(const Switches& switches) {
    ProgressiveSettings p;
    p.stats = switches.frameStats;
    if (switches.frameBudgetMs == 0.0)
        p.reduced = false;
    else if (switches.frameBudgetMs > 0.0)
        p.budgetMs = switches.frameBudgetMs;
    return p;
}

int exitStatus() { return linkDone ? 0 : 1; }

void alertOverLink(const char* message) { MLAlert(ml_env, message); }

}  // namespace

int main(int argc, char** argv) {
    const Switches switches = takeSwitches(argc, argv);
    copy_ML_transfer_function(kDefaultTransfer, kDefaultTransferEntries);

    if (openLinkFromCommandLine(argc, argv)) {
        if (switches.extended) {
            installedFunctions = extendedFunctions();
            // Frames for GetFrame[] use the window's texture settings, also
            // before the window opens and when it never does.
            initCuda();
            setImageSize(width, height);
            setExtendedControls(true);
            frontToBack = true;  // the extended program's rays stop once the rest cannot show
        }
        const int installed = switches.extended
                                  ? installExtendedFunctionCalls(ml_link)
                                  : MLInstallFunctionCalls(ml_link, mlEvaluationStrings);
        if (installed && switches.headless) {
            runHeadless();
        } else if (installed) {
            serve();
            MLFlush(ml_link);
            setViewerIdle(switches.extended ? idleBurst : idle);
            if (switches.extended) useProgressiveFrames(progressiveSettingsFrom(switches));
            setViewerAlert(alertOverLink);
            setViewerTeardown(closeLink);
            volumeRender(argc, argv);
        }
    }
    closeLink();
    return exitStatus();
}
