// The environment, opening a link from a command line, connecting and closing.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <new>

#include "frame_input.h"
#include "link_auth.h"
#include "link_options.h"
#include "transport.h"

using namespace cvx_link;

namespace {

// The whole string must be a non-negative decimal number with nothing after it, so "3x", "-1" and
// "" are all rejected.
bool parseFd(const std::string& s, int* fd) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), *fd);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && *fd >= 0;
}

// "N" uses one descriptor for both directions, and it must then be a socket. "IN,OUT" names two
// descriptors, for example a pair of pipes. Both must already be open. Both are made non-blocking,
// and MLClose later closes them.
int openPipes(MLINK l, const std::string& name, std::string* why) {
    size_t comma = name.find(',');
    int in, out;
    // The comma expression sets out only after in parsed, so "5" gives in = out = 5.
    bool ok = comma == std::string::npos
                  ? parseFd(name, &in) && (out = in, true)
                  : parseFd(name.substr(0, comma), &in) && parseFd(name.substr(comma + 1), &out);
    if (!ok) {
        *why = "bad Pipes link name '" + name + "' (a descriptor number, or IN,OUT)";
        return MLEARGS;
    }
    if (fcntl(in, F_GETFD) < 0 || fcntl(out, F_GETFD) < 0) {
        *why = "link descriptor in '" + name + "' is not open";
        return MLEARGS;
    }
    if (in == out && !isSocket(in)) {
        *why = "link descriptor " + name + " is not a socket; give IN,OUT for a pair of pipes";
        return MLEARGS;
    }
    l->inFd = in;
    l->outFd = out;
    l->inSocket = isSocket(in);
    l->outSocket = isSocket(out);
    makeNonblocking(in);
    makeNonblocking(out);
    return MLEOK;
}

// MLConnect failed: the error set (from `why` and `code`, else the one already there, else the
// input's end) and said in one line on stderr, unless that was done when it happened.
int connectFailed(MLINK l, const char* why = nullptr, int code = MLEOK) {
    // When no reason is given, the error is filled in only if no fatal error is already set. It
    // takes the input's end code, or MLETIMEOUT when the input had not ended.
    if (why) {
        fail(l, code, why);
    } else if (l->err == MLEOK || clearable(l->err)) {
        int end = l->in.endCode != MLEOK ? l->in.endCode : MLETIMEOUT;
        fail(l, end,
             end == MLECLOSED ? "the peer closed the link before its preamble" : l->in.endText);
    }
    reportFailure(l, MLErrorMessage(l));
    return 0;
}

int openLink(MLINK l, const LinkOptions& o, std::string* why) {
    l->protocol = o.protocol;
    l->maxFrame = o.maxFrame;
    l->timeout = o.timeout;
    l->name = o.name;
    if (o.protocol == Protocol::pipes) return openPipes(l, o.name, why);
    int fd = -1, code;
    if (o.protocol == Protocol::local) {
        code = o.listen ? localListen(o.name, &fd, why) : localConnect(o.name, o.timeout, &fd, why);
        // The path is kept only for a socket this side created, so MLClose removes no socket it
        // did not make.
        if (code == MLEOK && o.listen) l->localPath = o.name;
    } else {
        size_t at = o.name.find('@');
        std::string port = o.name.substr(0, at);
        std::string host = o.hasHost                 ? o.host
                           : at != std::string::npos ? o.name.substr(at + 1)
                                                     : std::string("127.0.0.1");
        code = o.listen ? tcpListen(host, port, &fd, &l->name, why)
                        : tcpConnect(host, port, o.timeout, &fd, why);
    }
    if (code != MLEOK) return code;
    if (o.listen) {
        l->listenFd = fd;
    } else {
        makeNonblocking(fd);
        l->inFd = l->outFd = fd;
        l->inSocket = l->outSocket = true;
    }
    return MLEOK;
}

}  // namespace

extern "C" {

MLENV MLInitialize(void*) { return new (std::nothrow) cvx_mlenv; }

void MLDeinitialize(MLENV env) { delete env; }

MLINK MLOpenArgcArgv(MLENV env, int argc, char** argv, int* error) {
    // Records the failure on the environment (which ignores a null one) and in *error when the
    // caller gave it.
    auto giveUp = [&](int code, const std::string& why) -> MLINK {
        recordEnvError(env, code, why);
        if (error) *error = code;
        return nullptr;
    };
    if (!env) return giveUp(MLEINIT, "");
    LinkOptions o;
    std::string why;
    int code = parseLinkOptions(argc, argv, &o, &why);
    if (code != MLEOK) return giveUp(code, why);
    MLINK l = new (std::nothrow) cvx_mlink;
    if (!l) return giveUp(MLEMEM, "");
    l->env = env;
    // The secret is taken before the transport opens. On failure it is forgotten before the link
    // is freed.
    code = takeLinkSecret(l, o.protocol == Protocol::tcpip, o.listen, &why);
    if (code == MLEOK) code = openLink(l, o, &why);
    if (code != MLEOK) {
        forgetLinkSecret(l);
        delete l;
        return giveUp(code, why);
    }
    // Connected and Pipes links queue their preamble now. A listening link queues it when
    // ensureConnected accepts the peer.
    if (l->inFd >= 0) startOutput(l);
    if (error) *error = MLEOK;
    return l;
}

// Returns 1 once the peer's preamble (and proof, when authenticating) has arrived. Otherwise it
// returns 0 with the error set and reported. An already set-up link only pushes queued bytes,
// without waiting.
int MLConnect(MLINK l) {
    if (!l) return 0;
    if (l->err != MLEOK && !clearable(l->err)) return connectFailed(l);
    if (l->inFd >= 0 && setUpDone(l)) return writePending(l, 0), 1;
    // One deadline for the whole set-up (the peer, its preamble, its proof), so that a peer
    // trickling bytes cannot stretch it.
    long long deadline = nowMs() + timeoutMs(l->timeout);
    // At least 1 ms is passed because ensureConnected records an error only for a non-zero wait.
    if (!ensureConnected(l, std::max(1, msUntil(deadline)))) return connectFailed(l);
    while (!setUpDone(l) && l->in.endCode == MLEOK) {
        // A timeout while still waiting for the preamble is MLETIMEOUT. Once past the preamble, in
        // the nonce or proof stage, it is reported as MLEAUTH.
        if (msUntil(deadline) == 0) {
            const char* what = l->in.state == InState::preamble
                                   ? "the peer sent no preamble within the link timeout"
                                   : nullptr;
            if (what) return connectFailed(l, what, MLETIMEOUT);
            std::string why = authFailure("no proof within the link timeout");
            return connectFailed(l, why.c_str(), MLEAUTH);
        }
        takeIn(l, msUntil(deadline));
        if (l->err != MLEOK && !clearable(l->err)) return connectFailed(l);
    }
    // Reached when the input ended first; connectFailed takes its code and text from the input's
    // end.
    if (!setUpDone(l)) return connectFailed(l);
    writePending(l, 0);
    return 1;
}

const char* MLLinkName(MLINK l) { return l ? l->name.c_str() : ""; }

// lingerOnClose runs first: it reads and drops what the peer still sends while answers go out.
// drainOnClose then sends whatever is still queued. A descriptor shared by both directions is
// closed once, and a Local socket this side created is removed.
void MLClose(MLINK l) {
    if (!l) return;
    // Complete frames still owed to the peer go out, waiting no longer than the link timeout.
    lingerOnClose(l);
    drainOnClose(l);
    forgetLinkSecret(l);
    if (l->inFd >= 0) close(l->inFd);
    if (l->outFd >= 0 && l->outFd != l->inFd) close(l->outFd);
    if (l->listenFd >= 0) close(l->listenFd);
    if (!l->localPath.empty()) unlink(l->localPath.c_str());
    delete l;
}

}  // extern "C"
