#pragma once
// File helpers of the code generator and the plug-in installer: directories, moves into the source tree, and zip
// archives.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace logging {
class Logger;
}

namespace utils {

// Creates each missing directory with its parents (0777 before the process mask), logging "create directory" and
// the path at debug level to `log`. A path that exists as a file fails with "存在同名文件".
Result<void> CreateDir(const std::vector<std::string>& dirs, logging::Logger& log);

// Moves `src` to `dst`, creating dst's directory (0755) when missing; nothing when dst is empty. Across file
// systems the file is copied and the source removed.
Result<void> FileMove(const std::string& src, const std::string& dst);

// The whole content of the file at `path`; nullopt when it cannot be read.
std::optional<std::string> ReadTextFile(const std::string& path);

// Writes `text` over the file at `path`, created with `mode` when missing (an existing file keeps its permissions).
Result<void> WriteTextFile(const std::string& path, std::string_view text, unsigned mode = 0644);

// Whether something that is not a directory exists at `path`.
bool FileExist(const std::string& path);

// Writes the zip archive `archive` (created or truncated) with one deflated entry per file, named as the file's
// path with every `old_text` replaced by `new_text`, keeping each file's modification time and mode.
Result<void> ZipFiles(const std::string& archive, const std::vector<std::string>& files, const std::string& old_text,
                      const std::string& new_text);

// Bounds on what one archive may unpack to.
struct UnzipLimits {
    std::size_t max_entries = 4096;                // entries, directories included
    std::uint64_t max_total_bytes = 256ull << 20;  // uncompressed bytes over all files (256 MiB)
};

// Unpacks the zip archive `archive` into the directory `dest` (created when missing) and returns the unpacked
// paths, each `dest` joined with the entry's name. Every entry is checked before anything is written: a name that
// is empty, absolute, holds a drive letter, a backslash or a ".." step, or that resolves outside `dest`, and a
// symbolic link entry, fail with "<name> 文件名不合法". More entries than the limit, or more uncompressed bytes than
// the limit (declared or actually inflated), fail the unpacking. Directories are created (0777 before the process
// mask); files get the entry's permission bits (0644 when it has none) and are never opened through a link.
Result<std::vector<std::string>> Unzip(const std::string& archive, const std::string& dest,
                                       const UnzipLimits& limits = {});

// Copies the content of the directory `from` into the directory `to` (created when missing), merging with what is
// there and overwriting files of the same name. Paths containing ".DS_Store" or "__MACOSX" are skipped. A symbolic
// link on either side fails the copy: links are never followed.
Result<void> CopyTree(const std::string& from, const std::string& to);

}  // namespace utils
