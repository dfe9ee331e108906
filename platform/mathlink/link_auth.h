// Proof of a shared secret on a TCPIP link. The secret comes from the environment variable
// CIRROVEX_LINK_SECRET, set by whoever launched this side; it never crosses the wire. After
// both preambles each side sends a fresh nonce, then HMAC-SHA256(secret, "CVXLINK-AUTH-1" ||
// its role || 0 || peer nonce || own nonce); the role stops a reflected proof and the nonces
// stop a replay.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "link_internal.h"

namespace cvx_link {

constexpr size_t kNonceBytes = 32;  // also the size of a proof
constexpr size_t kMinSecretBytes = 16;

// Takes the secret out of the environment (children must not inherit it) and keeps it for the
// process, so that every TCPIP link it opens, now or later, turns authentication on with it.
// MLEOK, or MLEARGS with why set for a secret too short.
int takeLinkSecret(MLINK l, bool tcpip, bool listening, std::string* why);
// The peer's preamble arrived: queue our nonce. False when no random bytes could be had.
bool authSendNonce(MLINK l);
// The peer's nonce arrived: queue our proof and work out the one expected from the peer.
bool authSendProof(MLINK l, const uint8_t* peerNonce);
// The peer's proof arrived: true when it proves the secret.
bool authCheckProof(MLINK l, const uint8_t* proof);
// The error text for a peer that failed, with the reason.
std::string authFailure(const char* reason);
// Wipes the secret from memory.
void forgetLinkSecret(MLINK l);

}  // namespace cvx_link
