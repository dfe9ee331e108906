/*
 * Runs the link-secret handshake with OpenSSL. takeLinkSecret moves the secret from the
 * environment into a process-wide store and, for TCPIP links, into the link. The input state
 * machine then calls authSendNonce, authSendProof and authCheckProof, in that order, as the peer's
 * preamble, nonce and proof arrive. Each side proves with its own role and checks the peer against
 * the opposite role, so a proof sent back to its sender does not match. Copies of the secret are
 * overwritten with OPENSSL_cleanse.
 */
#include "link_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace cvx_link {

namespace {

constexpr char kSecretVariable[] = "CIRROVEX_LINK_SECRET";
constexpr char kContext[] = "CVXLINK-AUTH-1";

const char* role(bool listening) { return listening ? "listen" : "connect"; }

// HMAC-SHA256(secret, context || role || 0 || first || second).
bool proof(const std::string& secret, bool listening, const uint8_t* first, const uint8_t* second,
           uint8_t out[kNonceBytes]) {
    // The NUL after the role keeps "listen" or "connect" apart from the nonce bytes. The result is
    // false when HMAC fails or gives other than 32 bytes, and the message copy is wiped either
    // way.
    std::string message = kContext;
    message += role(listening);
    message.push_back('\0');
    message.append(reinterpret_cast<const char*>(first), kNonceBytes);
    message.append(reinterpret_cast<const char*>(second), kNonceBytes);
    unsigned int length = 0;
    const unsigned char* r =
        HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length);
    OPENSSL_cleanse(message.data(), message.size());
    return r && length == kNonceBytes;
}

void wipe(std::string& s) {
    OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// The secret this process was given, kept once the environment no longer has it: a link opened
// later (say after the first closed) must not silently go without authentication.
struct KeptSecret {
    std::string value;
    bool taken = false;
    ~KeptSecret() { wipe(value); }  // at exit
};
std::mutex keptSecretMutex;
KeptSecret& keptSecret() {
    // A function-local static, used only while keptSecretMutex is held.
    static KeptSecret kept;
    return kept;
}

}  // namespace

// Under the mutex, a value in the environment replaces the kept one. The environment copy is
// overwritten in place and then unset. Links that are not TCPIP, and processes never given a
// secret, go without authentication. A secret under 16 bytes is refused with MLEARGS, and only the
// link's copy is wiped.
int takeLinkSecret(MLINK l, bool tcpip, bool listening, std::string* why) {
    std::string secret;
    {
        std::lock_guard<std::mutex> hold(keptSecretMutex);
        KeptSecret& kept = keptSecret();
        if (const char* value = std::getenv(kSecretVariable)) {
            // A fresh one from whoever launched us replaces the one kept.
            std::string fresh = value;
            OPENSSL_cleanse(const_cast<char*>(value), fresh.size());
            unsetenv(kSecretVariable);
            kept.value.swap(fresh);
            wipe(fresh);
            kept.taken = true;
        }
        if (!kept.taken || !tcpip) return MLEOK;  // Local sockets are private, Pipes inherited
        secret = kept.value;
    }
    if (secret.size() < kMinSecretBytes) {
        wipe(secret);
        *why = std::string(kSecretVariable) + " is shorter than 16 bytes: refusing to use it";
        return MLEARGS;
    }
    l->auth.on = true;
    l->auth.listening = listening;
    l->auth.secret = std::move(secret);
    return MLEOK;
}

bool authSendNonce(MLINK l) {
    if (RAND_bytes(l->auth.ownNonce, kNonceBytes) != 1) return false;
    queueSetUp(l, l->auth.ownNonce, kNonceBytes);
    return true;
}

bool authSendProof(MLINK l, const uint8_t* peerNonce) {
    Auth& a = l->auth;
    uint8_t mine[kNonceBytes];
    // Our proof uses our role with the peer's nonce first. The expected proof uses the peer's role
    // with our nonce first, which is exactly what the peer computes as its own proof.
    if (!proof(a.secret, a.listening, peerNonce, a.ownNonce, mine) ||
        !proof(a.secret, !a.listening, a.ownNonce, peerNonce, a.expected))
        return false;
    queueSetUp(l, mine, kNonceBytes);
    return true;
}

bool authCheckProof(MLINK l, const uint8_t* received) {
    Auth& a = l->auth;
    // CRYPTO_memcmp compares in time that does not depend on where the bytes differ.
    a.proven = CRYPTO_memcmp(received, a.expected, kNonceBytes) == 0;
    if (a.proven) forgetLinkSecret(l);  // needed no longer
    return a.proven;
}

std::string authFailure(const char* reason) {
    return std::string("the peer could not prove the link secret (") + kSecretVariable +
           "): " + reason;
}

void forgetLinkSecret(MLINK l) { wipe(l->auth.secret); }

}  // namespace cvx_link
