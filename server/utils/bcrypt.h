#pragma once
// Console passwords: bcrypt hashes with cost 10 in the standard 60-character "$2a$10$..." text, made and checked
// with the system's crypt library. Both cost tens of milliseconds on purpose: call them on a handler worker,
// never on an I/O thread.
#include <string>
#include <string_view>

#include "utils/result.h"

namespace utils {

inline constexpr int kBcryptCost = 10;

// A new hash of `password` under a fresh random salt. Fails when the password holds a NUL byte (the library would
// hash only what precedes it) or the library fails.
Result<std::string> BcryptHash(std::string_view password);

// Whether `hash` is a bcrypt hash of `password`, compared in constant time. False for a malformed hash and for a
// password holding a NUL byte.
bool BcryptCheck(std::string_view password, std::string_view hash);

// Whether `text` has the form of a bcrypt hash ("$2a$", "$2b$" or "$2y$", a two-digit cost, 53 more characters).
bool IsBcryptHash(std::string_view text);

// One comparison's worth of work against a fixed hash made once per process, for an answer that must take as long
// when there is no stored hash to compare with (an unknown user name). Always false.
bool BcryptCheckDummy(std::string_view password);

}  // namespace utils
