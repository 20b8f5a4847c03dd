#pragma once
// Random texts for one-time secrets (verification codes).
#include <string>

namespace utils {

// `length` characters drawn uniformly from the digits "1234567890". They come from the operating system's
// cryptographic generator: a code mailed to prove ownership of an address must not be guessable from the time it
// was made. Throws std::runtime_error when the generator fails.
std::string GetRandomNumber(int length);

}  // namespace utils
