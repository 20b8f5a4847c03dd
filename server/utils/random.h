#pragma once
// Random texts: one-time secrets (verification codes) and identifiers.
#include <string>

namespace utils {

// `length` characters drawn uniformly from the digits "1234567890". They come from the operating system's
// cryptographic generator: a code mailed to prove ownership of an address must not be guessable from the time it
// was made. Throws std::runtime_error when the generator fails.
std::string GetRandomNumber(int length);

// A random version-4 UUID in its canonical lower-case text.
std::string NewUuid();

}  // namespace utils
