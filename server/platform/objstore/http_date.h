#pragma once
// The date of a request header as object stores sign it.
#include <chrono>
#include <string>

namespace objstore {

// "Tue, 15 Dec 2026 14:30:00 GMT": always English names and GMT, whatever the locale.
std::string HttpDate(std::chrono::system_clock::time_point time);

}  // namespace objstore
