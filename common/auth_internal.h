// The MAC of the proof in auth.cc, for its known-answer test.
#pragma once

#include <string>

// The lowercase hex text of HMAC-SHA256, keyed with the held secret, over
// "tessary client" or "tessary server" (the side that shows it), the role
// and both nonces, each on a line of its own; "" when it cannot be computed.
std::string auth_mac(bool client, const std::string& role, const std::string& clientNonce,
                     const std::string& serverNonce);
