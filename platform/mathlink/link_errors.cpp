// Error codes, their fixed texts, and the detailed text each failure records.
#include <cstdio>

#include "link_internal.h"

namespace cvx_link {

// Maps each code to its fixed text. Any code not listed, whether negative or out of range, gets
// the generic unknown text. fail and recordEnvError fall back to this text when a failure records
// no detail of its own.
const char* errorText(int code) {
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
        case MLEAUTH:
            return "the peer could not prove the link secret (CIRROVEX_LINK_SECRET)";
        case MLENEXTPACKET:
            return "next packet asked for while the current one has unread data";
        case MLEGETENDPACKET:
            return "read past the end of the expression";
        default:
            return "unknown link error";
    }
}

// Only the four errors that come from get, put or packet calls made in the wrong order can be
// cleared. Every other code (transport, protocol, memory, authentication) is fatal: fail keeps it
// against later errors, and MLClearError refuses to clear it.
bool clearable(int code) {
    return code == MLEGET || code == MLEPUT || code == MLENEXTPACKET || code == MLEGETENDPACKET;
}

// A null environment is ignored. An empty text is replaced by the fixed one, so MLErrorString
// always has a text for the last recorded code.
void recordEnvError(MLENV env, int code, const std::string& text) {
    if (!env) return;
    env->lastCode = code;
    env->lastText = text.empty() ? errorText(code) : text;
}

// The reported flag allows one line per link, so later failures on the same link print nothing.
// The flush makes the line visible even if the process ends soon after.
void reportFailure(MLINK l, const std::string& why) {
    if (l->reported) return;
    l->reported = true;
    std::fprintf(stderr, "cirrovex link: %s\n", why.c_str());
    std::fflush(stderr);
}

// Returns 0 so that callers can write `return fail(...)`. A clearable error is overwritten by a
// later one: MLEGET followed by MLEIO leaves MLEIO. Once a fatal error is set, later errors are
// not recorded on the environment either.
int fail(MLINK l, int code, std::string text) {
    if (l->err != MLEOK && !clearable(l->err)) return 0;  // the first fatal error stays
    l->err = code;
    l->errText = text.empty() ? errorText(code) : std::move(text);
    recordEnvError(l->env, code, l->errText);
    return 0;
}

}  // namespace cvx_link

using namespace cvx_link;

extern "C" {

// A null link reports MLEINIT.
int MLError(MLINK l) { return l ? l->err : MLEINIT; }

const char* MLErrorMessage(MLINK l) {
    if (!l) return errorText(MLEINIT);
    // The fixed "no error" text is returned for MLEOK, so a stale errText is never shown. The
    // returned pointer points into the link and lives only as long as its error text stays
    // unchanged.
    return l->err == MLEOK ? errorText(MLEOK) : l->errText.c_str();
}

// Returns 1 when there was no error or it was cleared. Returns 0 for a null link or a fatal error,
// which stays set.
int MLClearError(MLINK l) {
    if (!l) return 0;
    if (l->err == MLEOK) return 1;
    if (!clearable(l->err)) return 0;
    // An expression left half-built by the failure could never be finished consistently.
    discardPartialOutput(l);
    l->err = MLEOK;
    l->errText.clear();
    return 1;
}

// The detailed text is returned only when the code matches the environment's last recorded code.
// For example, after an open failed with MLEARGS and a message naming the bad value, asking for
// MLEARGS returns that message, while asking for MLEMEM returns the fixed "out of memory".
const char* MLErrorString(MLENV env, int code) {
    if (env && code != MLEOK && env->lastCode == code) return env->lastText.c_str();
    return errorText(code);
}

// The environment is unused. A null text prints an empty line, and the call always returns 1.
int MLAlert(MLENV, const char* text) {
    std::fprintf(stderr, "%s\n", text ? text : "");
    std::fflush(stderr);
    return 1;
}

}  // extern "C"
