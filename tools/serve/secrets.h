// Random secrets and their salted hashes: session tokens, the admin token,
// admin cookies and completion codes come from the system's random source
// (the draws of random_draws.h, which the store's ids come from too), and
// only hashes of tokens are kept.
#pragma once

#include <string>

#include "serve/store/random_draws.h"

namespace serve {

// 32 random bytes in hexadecimal.
std::string randomToken();

// SHA-256 of the text in hexadecimal: how a session token is looked up.
std::string tokenHash(const std::string& token);

// "sha256:SALT:DIGEST" of a new random salt and the token.
std::string saltedHash(const std::string& token);
// Whether the token is the one of the salted hash, compared in constant time.
bool matchesSaltedHash(const std::string& token, const std::string& stored);

}  // namespace serve
