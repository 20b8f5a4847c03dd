/*
 * File helpers: making directories, moving, reading and writing files, packing and unpacking zip
 * archives, and copying a directory tree. Failures come back as results with a message, or as an
 * empty optional from the text reader. Unpacking and tree copying share two helpers, one that
 * makes directories below a base without passing through links and one that writes a file without
 * following a link; the directory helper has to run before the writer, which needs the parent to
 * exist. Work done before a failure stays on disk.
 */
#include "utils/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "platform/fs/unique_fd.h"
#include "platform/log/logger.h"

namespace utils {
namespace {

namespace fs = std::filesystem;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // An empty `from` would match at every position and the loop would not end.
    if (from.empty()) return text;
    // The search resumes behind the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Whether `name`, an entry name of an archive, stays inside the folder it is unpacked into by its own text: relative,
// forward slashes only, no drive letter, no ".." step.
bool SafeEntryName(const std::string& name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos) return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        // Steps are compared whole: "a/../b" is refused, while "a..b" and "..a" pass. The empty
        // last step of a folder name such as "a/" passes too.
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// Whether `path` (lexically normal) lies inside `base` (lexically normal, no trailing separator).
bool Inside(const fs::path& base, const fs::path& path) {
    // Compares path components, not characters, so "/data/up-old" is not inside "/data/up". The
    // base counts as inside itself; a caller that minds must test for that.
    auto b = base.begin();
    auto p = path.begin();
    for (; b != base.end(); ++b, ++p) {
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

fs::path Normal(const fs::path& p) {
    fs::path n = p.lexically_normal();
    // A normalised path keeps a trailing slash, which shows as an empty file name. It is removed
    // because the extra empty component would make Inside fail for a base written that way.
    if (!n.empty() && n.filename().empty()) n = n.parent_path();
    return n;
}

// Creates each missing directory from `base` down to `dir`, refusing anything in the way that is not a real
// directory (a link included).
Result<void> MakeDirsNoLinks(const fs::path& base, const fs::path& dir) {
    fs::path at = base;
    const fs::path rel = dir.lexically_relative(base);
    for (const fs::path& part : rel) {
        if (part.empty() || part == ".") continue;
        at /= part;
        std::error_code ec;
        // symlink_status looks at the entry itself, so a link to a directory is not taken for a
        // directory and is refused below. Only the steps under `base` are examined, not `base` or
        // its parents.
        const fs::file_status st = fs::symlink_status(at, ec);
        if (fs::is_directory(st)) continue;
        if (fs::exists(st)) return Failure(at.string() + ": not a directory");
        if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST)
            return Failure(at.string() + ": " + std::strerror(errno));
    }
    return {};
}

// Writes what `read` yields into a new or truncated file at `path` (never through a link), created with `mode`.
template <typename Read>
Result<void> WriteNoFollow(const fs::path& path, mode_t mode, Read&& read) {
    // O_NOFOLLOW covers just the last component; callers run MakeDirsNoLinks on the parent first.
    // The mode counts only when the file is created and is narrowed by the umask.
    fsfd::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return Failure(path.string() + ": " + std::strerror(errno));
    char buffer[64 * 1024];
    Result<void> out;
    for (;;) {
        // `read` returns the number of bytes it put into the buffer, 0 at the end and a negative
        // number on failure.
        const long long n = read(buffer, sizeof buffer);
        if (n < 0) {
            out = Failure(path.string() + ": read failed");
            break;
        }
        if (n == 0) break;
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n)) {
            // write may take fewer bytes than offered, so the loop continues from what was
            // accepted.
            const ssize_t w = ::write(fd.get(), buffer + done, static_cast<std::size_t>(n) - done);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) return Failure(path.string() + ": " + std::strerror(errno));
            done += static_cast<std::size_t>(w);
        }
    }
    // Some file systems report a failed write only at close. An earlier read failure keeps its own
    // message.
    if (fd.Close() != 0 && out) out = Failure(path.string() + ": " + std::strerror(errno));
    return out;
}

}  // namespace

Result<void> CreateDir(const std::vector<std::string>& dirs, logging::Logger& log) {
    for (const std::string& dir : dirs) {
        std::error_code ec;
        // Follows links, so a link to an existing directory counts as present and is left alone.
        const fs::file_status st = fs::status(dir, ec);
        if (fs::exists(st) && !fs::is_directory(st)) return Failure("存在同名文件");
        if (fs::exists(st)) continue;
        log.Debug("create directory" + dir);
        fs::create_directories(dir, ec);
        if (ec) {
            log.Error("create directory" + dir, {{"error", ec.message()}});
            return Failure(ec.message());
        }
    }
    return {};
}

Result<void> FileMove(const std::string& src, const std::string& dst) {
    // An empty destination means there is nothing to move and counts as success.
    if (dst.empty()) return {};
    std::error_code ec;
    const fs::path from = fs::absolute(src, ec);
    if (ec) return Failure(ec.message());
    const fs::path to = fs::absolute(dst, ec);
    if (ec) return Failure(ec.message());
    const fs::path dir = to.parent_path();
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec) return Failure(ec.message());
        // Sets the mode explicitly because the umask may have narrowed it; only the innermost new
        // directory is changed. A failure here is ignored, as the rename below overwrites `ec`.
        fs::permissions(dir, fs::perms(0755), ec);
    }
    fs::rename(from, to, ec);
    // A rename cannot cross file systems, so the file is copied instead. The source is removed
    // only after a complete copy; if that removal fails, an error is returned although the
    // destination exists.
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::remove(from, ec);
    }
    if (ec) return Failure("rename " + from.string() + " " + to.string() + ": " + ec.message());
    return {};
}

std::optional<std::string> ReadTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    // For an empty file this sets the failure bit of `s`, not of `in`, so the result is an empty
    // string and not nullopt.
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

Result<void> WriteTextFile(const std::string& path, std::string_view text, unsigned mode) {
    // Unlike WriteNoFollow, this writes through a link at `path`. Old content is gone as soon as
    // the open succeeds, and `mode` has no effect on a file that already exists.
    fsfd::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode)));
    if (!fd) return Failure("open " + path + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure("write " + path + ": " + std::strerror(errno));
        done += static_cast<std::size_t>(n);
    }
    if (fd.Close() != 0) return Failure("close " + path + ": " + std::strerror(errno));
    return {};
}

bool FileExist(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // True for anything but a directory, pipes and devices included. Links are followed, so one
    // that leads nowhere gives false.
    return fs::exists(st) && !fs::is_directory(st);
}

Result<void> ZipFiles(const std::string& archive, const std::vector<std::string>& files, const std::string& old_text,
                      const std::string& new_text) {
    int err = 0;
    // ZIP_TRUNCATE ignores what an existing archive holds, so the result contains only `files`.
    zip_t* raw = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!raw) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        return Failure("cannot create " + archive + ": " + why);
    }
    // libzip writes the archive in zip_close. Until then an early return discards the pending
    // changes and leaves a previous archive at that path as it was.
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip(raw, zip_discard);
    for (const std::string& file : files) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return Failure("cannot read " + file);
        zip_source_t* source = zip_source_file(zip.get(), file.c_str(), 0, -1);
        if (!source) return Failure(zip_strerror(zip.get()));
        // With old_text "/tmp/build" and new_text "out", the file "/tmp/build/a.txt" is stored as
        // "out/a.txt". Every occurrence in the path is replaced, not just a prefix.
        const std::string name = ReplaceAll(file, old_text, new_text);
        // Should two files end up with the same entry name, the later one replaces the earlier.
        const zip_int64_t index = zip_file_add(zip.get(), name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive owns the source only after a successful add; on failure it is still ours
            // to free.
            zip_source_free(source);
            return Failure(zip_strerror(zip.get()));
        }
        zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        zip_file_set_mtime(zip.get(), static_cast<zip_uint64_t>(index), st.st_mtime, 0);
        // Unix modes sit in the upper 16 bits: a regular file with 0644 has the mode 0x81A4 and is
        // stored as 0x81A40000. Unzip shifts it back.
        zip_file_set_external_attributes(zip.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(st.st_mode) << 16);
    }
    // A successful zip_close frees the handle, so the smart pointer must let go first. After a
    // failed close the handle is still ours: its message is copied, then it is discarded.
    zip_t* closing = zip.release();
    if (zip_close(closing) != 0) {
        std::string why = zip_strerror(closing);
        zip_discard(closing);
        return Failure("cannot write " + archive + ": " + why);
    }
    return {};
}

Result<std::vector<std::string>> Unzip(const std::string& archive, const std::string& dest, const UnzipLimits& limits) {
    int err = 0;
    zip_t* raw = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (!raw) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        return Failure("cannot open " + archive + ": " + why);
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip(raw, zip_discard);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0) return Failure(zip_strerror(zip.get()));
    if (static_cast<std::uint64_t>(count) > limits.max_entries) {
        return Failure("archive holds " + std::to_string(count) + " entries, more than " +
                       std::to_string(limits.max_entries));
    }

    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec) return Failure(dest + ": " + ec.message());
    const fs::path base = Normal(fs::absolute(dest, ec));
    if (ec) return Failure(ec.message());

    struct Entry {
        zip_uint64_t index;
        std::string name;
        fs::path target;
        bool dir;
        mode_t mode;
    };
    // The first pass checks every entry and writes nothing, so one bad name refuses the archive
    // before any of its files is unpacked. The second pass works from this list.
    std::vector<Entry> entries;
    std::uint64_t declared = 0;
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            return Failure(zip_strerror(zip.get()));
        }
        const std::string name = st.name;
        auto bad = [&] { return Failure(name + " 文件名不合法"); };
        if (!SafeEntryName(name)) return bad();
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(zip.get(), i, 0, &opsys, &attributes) != 0) {
            return Failure(zip_strerror(zip.get()));
        }
        mode_t mode = 0;
        if (opsys == ZIP_OPSYS_UNIX) {
            // 0x81A40000 becomes 0x81A4: type S_IFREG, permissions 0644. A type of 0 is accepted,
            // since an archive may record permissions without one.
            mode = static_cast<mode_t>(attributes >> 16);
            const mode_t type = mode & S_IFMT;
            if (type != 0 && type != S_IFREG && type != S_IFDIR) return bad();  // links, devices, pipes
        }
        const fs::path target = Normal(base / name);
        // Checks the resolved path on top of the textual test of the name. An entry such as "./"
        // resolves to the destination itself and is refused.
        if (!Inside(base, target) || target == base) return bad();
        const bool dir = name.back() == '/' || (mode & S_IFMT) == S_IFDIR;
        if (!dir && (st.valid & ZIP_STAT_SIZE)) {
            // Declared sizes allow an early refusal, but they are only what the archive says;
            // `written` below counts the bytes that really come out.
            declared += st.size;
            if (declared > limits.max_total_bytes) {
                return Failure("archive unpacks to more than " + std::to_string(limits.max_total_bytes) + " bytes");
            }
        }
        mode &= 0777;
        // Only permission bits survive, so setuid, setgid and sticky are dropped. Entries with no
        // permissions recorded, such as those not made on Unix, get 0644.
        entries.push_back({i, name, target, dir, mode == 0 ? mode_t(0644) : mode});
    }

    std::vector<std::string> paths;
    std::uint64_t written = 0;
    for (const Entry& e : entries) {
        // The returned paths build on `dest` as the caller gave it, not on its absolute form, and
        // include directories, in archive order.
        paths.push_back(Normal(fs::path(dest) / e.name).string());
        if (e.dir) {
            if (auto ok = MakeDirsNoLinks(base, e.target); !ok) return ok.error();
            continue;
        }
        // An archive need not list the folders of its files, so the parents are made here.
        if (auto ok = MakeDirsNoLinks(base, e.target.parent_path()); !ok) return ok.error();
        zip_file_t* file = zip_fopen_index(zip.get(), e.index, 0);
        if (!file) return Failure(e.name + ": " + zip_strerror(zip.get()));
        bool over = false;
        auto ok = WriteNoFollow(e.target, e.mode, [&](char* buffer, std::size_t size) -> long long {
            const zip_int64_t n = zip_fread(file, buffer, size);
            if (n > 0) {
                written += static_cast<std::uint64_t>(n);
                // The count runs across all entries. Returning -1 stops the copy before the chunk
                // that crosses the limit is written.
                if (written > limits.max_total_bytes) {
                    over = true;
                    return -1;
                }
            }
            return n;
        });
        zip_fclose(file);
        // Tested before `ok`, which by now holds only the general "read failed" text for this
        // case.
        if (over) {
            return Failure("archive unpacks to more than " + std::to_string(limits.max_total_bytes) + " bytes");
        }
        if (!ok) return ok.error();
    }
    return paths;
}

Result<void> CopyTree(const std::string& from, const std::string& to) {
    std::error_code ec;
    const fs::file_status top = fs::symlink_status(from, ec);
    if (!fs::is_directory(top)) return Failure(from + ": not a directory");
    const fs::path dest = Normal(fs::absolute(to, ec));
    if (ec) return Failure(ec.message());
    {
        const fs::file_status st = fs::symlink_status(dest, ec);
        if (fs::exists(st) && !fs::is_directory(st)) return Failure(dest.string() + ": not a directory");
        if (!fs::exists(st)) {
            fs::create_directories(dest, ec);
            if (ec) return Failure(dest.string() + ": " + ec.message());
        }
    }
    auto skipped = [](const std::string& p) {
        // Matches anywhere in the path, so whatever lies below a "__MACOSX" folder is covered too.
        return p.find(".DS_Store") != std::string::npos || p.find("__MACOSX") != std::string::npos;
    };
    fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end;
    if (ec) return Failure(from + ": " + ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) return Failure(ec.message());
        const fs::path source = it->path();
        if (skipped(source.string())) {
            // Without this the iterator would still descend into the skipped folder.
            if (it->is_directory(ec) && !it->is_symlink(ec)) it.disable_recursion_pending();
            continue;
        }
        // With `from` "/a" and source "/a/x/y" the target is "x/y" below `dest`.
        const fs::path target = dest / source.lexically_relative(from);
        const fs::file_status st = it->symlink_status(ec);
        // A link ends the copy with an error; it is neither followed nor skipped.
        if (fs::is_symlink(st)) return Failure(source.string() + ": symbolic link");
        if (fs::is_directory(st)) {
            if (auto ok = MakeDirsNoLinks(dest, target); !ok) return ok.error();
            continue;
        }
        if (!fs::is_regular_file(st)) return Failure(source.string() + ": not a regular file");
        if (auto ok = MakeDirsNoLinks(dest, target.parent_path()); !ok) return ok.error();
        // O_NOFOLLOW repeats the link check at the moment of opening, in case the entry was
        // replaced after it was examined.
        const fsfd::UniqueFd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!in) return Failure(source.string() + ": " + std::strerror(errno));
        struct stat sst {};
        ::fstat(in.get(), &sst);
        auto ok = WriteNoFollow(target, sst.st_mode & 0777, [&](char* buffer, std::size_t size) -> long long {
            ssize_t n;
            // An interrupted read is retried here because WriteNoFollow takes any negative count
            // as a failure.
            do n = ::read(in.get(), buffer, size);
            while (n < 0 && errno == EINTR);
            return n;
        });
        if (!ok) return ok.error();
    }
    return {};
}

}  // namespace utils
