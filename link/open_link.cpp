/*
 * Starts the link library into ml_env, opens ml_link from the launch arguments and installs
 * onLinkMessage; on failure ml_env may stay set.
 */
#include "link/open_link.h"

#include "link/link_state.h"
#include "link/ml_utilities.h"

bool openLinkFromCommandLine(int argc, char** argv) {
    ml_env = MLInitialize(nullptr);
    if (!ml_env) return false;
    int error = 0;
    ml_link = MLOpenArgcArgv(ml_env, argc, argv, &error);
    if (!ml_link) {
        MLAlert(ml_env, MLErrorString(ml_env, error));
        return false;
    }
    MLSetMessageHandler(ml_link, reinterpret_cast<MLMessageHandlerObject>(onLinkMessage));
    return true;
}
