#pragma once
// The full path of a source file as the compiler named it. The build may name sources relative to the build folder
// (ccache does, so copies of the tree share compiled objects); logs show the full path all the same.
#include <string_view>

namespace core::internal {

// `file` as is when absolute; otherwise resolved against the build folder. The result lives until exit.
std::string_view SourcePath(const char* file);

}  // namespace core::internal
