#pragma once
// File helpers of the code generator and the plug-in installer: directories, moves into the source tree, and zip
// archives.
#include <string>
#include <vector>

#include "utils/result.h"

namespace utils {

// Creates each missing directory with its parents (0777 before the process mask), logging "create directory" and
// the path at debug level. A path that exists as a file fails with "存在同名文件".
Result<void> CreateDir(const std::vector<std::string>& dirs);

// Moves `src` to `dst`, creating dst's directory (0755) when missing; nothing when dst is empty. Across file
// systems the file is copied and the source removed.
Result<void> FileMove(const std::string& src, const std::string& dst);

// Whether something that is not a directory exists at `path`.
bool FileExist(const std::string& path);

// Writes the zip archive `archive` (created or truncated) with one deflated entry per file, named as the file's
// path with every `old_text` replaced by `new_text`, keeping each file's modification time and mode.
Result<void> ZipFiles(const std::string& archive, const std::vector<std::string>& files, const std::string& old_text,
                      const std::string& new_text);

}  // namespace utils
