/*
 * Defines the link variables as null or zero; closeLink closes the link before deinitialising the
 * environment.
 */
#include "link/link_state.h"

MLENV ml_env = nullptr;
MLINK ml_link = nullptr;
int linkDone = 0;
int linkAbort = 0;
bool volume_loaded = false;

void closeLink() {
    if (ml_link) {
        MLClose(ml_link);
        ml_link = nullptr;
    }
    if (ml_env) {
        MLDeinitialize(ml_env);
        ml_env = nullptr;
    }
}
