// cirrovex: the installable program. The kernel that launches it puts the
// link's parameters on the command line; the program installs its functions,
// answers calls until a volume arrives, then shows it and keeps answering from
// the viewer's idle pass.
#include "link/idle.h"
#include "link/link_state.h"
#include "link/ml_functions.h"
#include "render/upload.h"
#include "render/viewer.h"

namespace {

void serve() {
    while (!volume_loaded) {
        if (MLAnswer(ml_link, mlFunctionTramps, mlNumberOfFunctions) != RESUMEPKT) return;
        if (!MLRefuseToBeAFrontEnd(ml_link)) return;
    }
}

int exitStatus() { return MLDone ? 0 : 1; }

void alertOverLink(const char* message) { MLAlert(ml_env, message); }

}  // namespace

int main(int argc, char** argv) {
    copy_ML_transfer_function(kDefaultTransfer, kDefaultTransferEntries);

    ml_env = MLInitialize(nullptr);
    if (!ml_env) return exitStatus();

    int error = 0;
    ml_link = MLOpenArgcArgv(ml_env, argc, argv, &error);
    if (!ml_link) {
        MLAlert(ml_env, MLErrorString(ml_env, error));
    } else {
        MLSetMessageHandler(ml_link, MLDefaultHandler);
        if (MLInstallFunctionCalls(ml_link, mlEvaluationStrings)) {
            serve();
            MLFlush(ml_link);
            setViewerIdle(idle);
            setViewerAlert(alertOverLink);
            setViewerTeardown(closeLink);
            volumeRender(argc, argv);
        }
    }
    closeLink();
    return exitStatus();
}
