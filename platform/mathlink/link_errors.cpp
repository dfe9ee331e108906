// Error codes, their fixed texts, and the detailed text each failure records.
#include <cstdio>

#include "link_internal.h"

namespace cvx_link {

const char* error_text(int code) {
    switch (code) {
        case MLEOK:
            return "no error";
        case MLEINIT:
            return "the link environment is not initialized";
        case MLEMEM:
            return "out of memory";
        case MLEARGS:
            return "bad link option";
        case MLENONAME:
            return "no link name given (-linkname)";
        case MLEBADPORT:
            return "bad port in the link name";
        case MLEBADHOST:
            return "link host not found";
        case MLEREFUSED:
            return "connection refused: nobody listens on the link name";
        case MLEADDRINUSE:
            return "link address already in use";
        case MLETIMEOUT:
            return "timed out waiting for the link peer";
        case MLEPREAMBLE:
            return "peer sent a wrong preamble (not a Cirrovex link, or another version)";
        case MLECLOSED:
            return "link closed by the peer";
        case MLEOVERSIZE:
            return "frame larger than the link's limit";
        case MLEMALFORMED:
            return "malformed frame or document on the link";
        case MLEIO:
            return "link transport failure";
        case MLEGET:
            return "expression read is not of the kind asked for";
        case MLEPUT:
            return "put out of sequence or invalid data";
        default:
            return "unknown link error";
    }
}

bool clearable(int code) { return code == MLEGET || code == MLEPUT; }

void record_env_error(MLENV env, int code, const std::string& text) {
    if (!env) return;
    env->last_code = code;
    env->last_text = text.empty() ? error_text(code) : text;
}

int fail(MLINK l, int code, std::string text) {
    if (l->err != MLEOK && !clearable(l->err)) return 0;  // the first fatal error stays
    l->err = code;
    l->err_text = text.empty() ? error_text(code) : std::move(text);
    record_env_error(l->env, code, l->err_text);
    return 0;
}

}  // namespace cvx_link

using namespace cvx_link;

extern "C" {

int MLError(MLINK l) { return l ? l->err : MLEINIT; }

const char* MLErrorMessage(MLINK l) {
    if (!l) return error_text(MLEINIT);
    return l->err == MLEOK ? error_text(MLEOK) : l->err_text.c_str();
}

int MLClearError(MLINK l) {
    if (!l) return 0;
    if (l->err == MLEOK) return 1;
    if (!clearable(l->err)) return 0;
    // An expression left half-built by the failure could never be finished consistently.
    discard_partial_output(l);
    l->err = MLEOK;
    l->err_text.clear();
    return 1;
}

const char* MLErrorString(MLENV env, int code) {
    if (env && code != MLEOK && env->last_code == code) return env->last_text.c_str();
    return error_text(code);
}

int MLAlert(MLENV, const char* text) {
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
    return 1;
}

}  // extern "C"
