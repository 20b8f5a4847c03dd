#pragma once
// Writes every byte to a descriptor, resuming after partial writes and interrupted calls.
#include <string_view>

namespace fswrite {

// True once all of `data` is written; false (errno set) when a write fails or writes nothing.
bool WriteAll(int fd, std::string_view data);

}  // namespace fswrite
