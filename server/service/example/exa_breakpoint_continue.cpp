/*
 * Takes in a file as numbered chunks and joins them, with the bytes on disk and the progress in
 * the primary database. The expected path is FindOrCreateFile, then BreakPointContinue and
 * CreateFileChunk for each chunk, then MakeFile, then DeleteFileChunk and RemoveChunk; none of
 * them calls the next, so the order rests with the caller. BreakPointContinue and MakeFile both
 * build the chunk path as directory, file name, underscore and number, and that pattern must stay
 * the same in both.
 */
#include "service/example/exa_breakpoint_continue.h"

#include "config/server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/crypto/digest.h"
#include "platform/fs/write_all.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/found.h"

namespace service::example {

namespace {

namespace fs = std::filesystem;
using model::example::ExaFile;
using model::example::ExaFileChunk;

constexpr const char* kBadName = "文件名或路径不合法";
constexpr const char* kBadNumber = "切片编号不合法";
constexpr const char* kTooLarge = "切片过大";

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// Owns one descriptor and closes it at scope end, so the early returns below leak none. Copying is
// deleted because two owners would close the same number twice.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Closes now, reporting the error a delayed write may surface only here.
    bool Close() {
        // The field becomes -1 before the close, so the destructor cannot close the number again
        // after the system has given it to another file. A second call therefore reports success.
        const int f = std::exchange(fd, -1);
        return f < 0 || ::close(f) == 0;
    }
};

// Appends the content of `from` to `out` in pieces; "" or the failure's text.
std::string CopyInto(int out, const std::string& from) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) return "open " + from + ": " + ErrnoText(errno);
    // The buffer bounds memory whatever the chunk size: a 600 KiB file takes at least three reads,
    // 256, 256 and 88 KiB.
    std::vector<char> buf(256 * 1024);
    for (;;) {
        const ssize_t got = ::read(in.fd, buf.data(), buf.size());
        // A signal can interrupt the read before any byte arrives; that is no failure, so the read
        // is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return "read " + from + ": " + ErrnoText(errno);
        // Zero bytes mean end of file. The empty string is the success value, which is why callers
        // test why.empty().
        if (got == 0) return {};
        // Only the first `got` bytes belong to this read; the rest of the buffer may still hold an
        // earlier piece.
        if (!fswrite::WriteAll(out, std::string_view(buf.data(), static_cast<std::size_t>(got))))
            return "write: " + ErrnoText(errno);
    }
}

utils::Error Invalid(const char* text, std::string why) {
    return utils::Refusal(utils::ErrorKind::kInvalid, text, std::move(why));
}

// The joined content at `temp` takes ./fileDir/<fileName> when that name is free or already holds the same bytes
// (a join repeated), otherwise a name of its own: <stem>_<first 8 digits of its MD5><ext>, then with the whole MD5,
// then numbered. A name is taken by a hard link, which fails when it exists, so no join replaces another file's
// content, not even one made at the same moment. Returns the path answered to the client.
utils::Result<std::string> ClaimJoinedName(const std::string& temp, const std::string& file_name) {
    const auto digest = crypto::Md5HexOfFile(temp);
    if (!digest) return utils::Failure("read " + temp + ": " + ErrnoText(errno));
    struct stat joined {};
    if (::stat(temp.c_str(), &joined) != 0) return utils::Failure("stat " + temp + ": " + ErrnoText(errno));
    // The extension starts at the last dot, and a dot in first position belongs to the stem:
    // "a.tar.gz" splits into "a.tar" and ".gz", while ".profile" has no extension.
    const std::size_t dot = file_name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : file_name.substr(dot);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // For "a.txt" the tries are a.txt, a_<8 digits>.txt, a_<32 digits>.txt, then a_<32
        // digits>_1.txt up to _997 at attempt 999.
        std::string name = attempt == 0   ? file_name
                           : attempt == 1 ? stem + "_" + digest->substr(0, 8) + ext
                           : attempt == 2 ? stem + "_" + *digest + ext
                                          : stem + "_" + *digest + "_" + std::to_string(attempt - 2) + ext;
        const std::string path = BreakpointContinueService::JoinedPath(name);
        if (::link(temp.c_str(), path.c_str()) == 0) return path;
        // Only a name already in use leads to another try; any other error would meet the next
        // name as well, so it ends the claim.
        if (errno != EEXIST) return utils::Failure("link " + path + ": " + ErrnoText(errno));
        // The sizes are compared first, so the MD5 of an existing file is computed only when they
        // agree. A directory or other special entry counts as different content and sends the loop
        // to the next name.
        struct stat there {};
        if (::stat(path.c_str(), &there) == 0 && S_ISREG(there.st_mode) && there.st_size == joined.st_size &&
            crypto::Md5HexOfFile(path) == digest)
            return path;
    }
    return utils::Failure("no free name for " + file_name + " in ./fileDir/");
}

}  // namespace

// Text that passes can hold neither a slash nor a dot, so ChunkDir built from it is always a
// direct child of ./breakpointDir/.
bool BreakpointContinueService::ValidMd5(std::string_view file_md5) {
    if (file_md5.size() != 32) return false;
    for (char ch : file_md5)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) return false;
    return true;
}

// The length 3 given to string_view keeps the NUL in the set of refused characters; without it the
// set would end before the NUL. Two dots are refused anywhere in the name, so "a..b" fails too.
bool BreakpointContinueService::ValidFileName(std::string_view file_name) {
    // One path element that names something inside its directory: "." would be the directory itself.
    return !file_name.empty() && file_name != "." &&
           file_name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           file_name.find("..") == std::string_view::npos;
}

utils::Result<void> BreakpointContinueService::CheckNames(std::string_view file_md5, std::string_view file_name) {
    if (!ValidMd5(file_md5)) return Invalid(kBadName, "fileMd5 is not 32 hexadecimal digits");
    if (!ValidFileName(file_name)) return Invalid(kBadName, "fileName is not a plain file name");
    return {};
}

// Only the upper bound is tested, so 0 and negative totals pass here. CheckChunk still refuses
// them, because no chunk number can be at least 0 and below such a total.
utils::Result<void> BreakpointContinueService::CheckTotal(std::int64_t chunk_total) const {
    const std::int64_t cap = env_.Config()->system.max_chunk_count;
    if (chunk_total > cap)
        return Invalid(kBadNumber, "chunkTotal " + std::to_string(chunk_total) + " is above " + std::to_string(cap));
    return {};
}

utils::Result<void> BreakpointContinueService::CheckChunk(std::int64_t number, std::int64_t chunk_total,
                                                          std::uint64_t size) const {
    if (auto total = CheckTotal(chunk_total); !total) return total;
    // Numbers count from 0: a total of 3 admits 0, 1 and 2, and a total of 0 admits none.
    if (number < 0 || number >= chunk_total)
        return Invalid(kBadNumber, "chunkNumber " + std::to_string(number) + " is outside 0 … chunkTotal − 1 (" +
                                       std::to_string(chunk_total) + " chunks)");
    const std::int64_t cap = env_.Config()->system.max_chunk_size;
    // A negative limit is raised to 0 before the cast; cast directly it would become a huge
    // unsigned number and let any size through. With a limit of 0 or below only an empty chunk
    // passes.
    if (size > static_cast<std::uint64_t>(std::max<std::int64_t>(cap, 0)))
        return Invalid(kTooLarge, "the chunk has " + std::to_string(size) + " bytes, more than " + std::to_string(cap));
    return {};
}

utils::Result<ExaFile> BreakpointContinueService::FindOrCreateFile(const std::string& file_md5,
                                                                   const std::string& file_name,
                                                                   std::int64_t chunk_total) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> ExaFile {
        // The match is on the MD5 alone, so content finished under a different file name counts as
        // well.
        auto finished = db->Model<ExaFile>().Where("file_md5 = ? AND is_finish = ?", file_md5, true).TryFirst();
        if (finished) {
            // The content is there already: a finished record of its own for this caller.
            ExaFile copy;
            copy.FileMd5 = file_md5;
            copy.FileName = file_name;
            copy.ChunkTotal = chunk_total;
            copy.IsFinish = true;
            // The new record shares the path of the file joined earlier; no bytes are copied.
            copy.FilePath = finished->FilePath;
            db->Model<ExaFile>().Create(copy);
            return copy;
        }
        auto q = db->Model<ExaFile>().Where("file_md5 = ? AND file_name = ?", file_md5, file_name);
        // A total of 0 leaves the total out of the match, so a record with any total is found.
        if (chunk_total != 0) q.Where("chunk_total = ?", chunk_total);
        q.Preload("ExaFileChunk");
        if (auto found = q.TryFirst()) return std::move(*found);
        ExaFile created;
        created.FileMd5 = file_md5;
        created.FileName = file_name;
        created.ChunkTotal = chunk_total;
        created.IsFinish = false;
        db->Model<ExaFile>().Create(created);
        return created;
    });
}

utils::Result<std::string> BreakpointContinueService::BreakPointContinue(const std::string& content_path,
                                                                         const std::string& file_md5,
                                                                         const std::string& file_name,
                                                                         std::int64_t number) {
    if (auto names = CheckNames(file_md5, file_name); !names) return names.error();
    const std::string dir = ChunkDir(file_md5);
    std::error_code ec;
    // A directory that exists already is no error here, so every chunk can make this call without
    // checking first.
    fs::create_directories(dir, ec);
    if (ec) return utils::Failure("mkdir " + dir + ": " + ec.message());
    const std::string path = dir + file_name + "_" + std::to_string(number);
    // O_TRUNC empties a chunk stored before under this number, so a shorter one sent again keeps
    // no tail of the old bytes.
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.fd < 0) return utils::Failure("open " + path + ": " + ErrnoText(errno));
    if (std::string why = CopyInto(out.fd, content_path); !why.empty()) return utils::Failure(why);
    if (!out.Close()) return utils::Failure("close " + path + ": " + ErrnoText(errno));
    return path;
}

// Adds one row tied to the file record by `exa_file_id`; DeleteFileChunk later removes the rows by
// that same ID.
utils::Result<void> BreakpointContinueService::CreateFileChunk(std::uint64_t exa_file_id, const std::string& chunk_path,
                                                               std::int64_t number) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] {
        ExaFileChunk chunk;
        chunk.ExaFileID = exa_file_id;
        chunk.FileChunkNumber = number;
        chunk.FileChunkPath = chunk_path;
        db->Model<ExaFileChunk>().Create(chunk);
    });
}

utils::Result<std::string> BreakpointContinueService::MakeFile(const std::string& file_name,
                                                               const std::string& file_md5) {
    if (auto names = CheckNames(file_md5, file_name); !names) return names.error();
    const std::string dir = ChunkDir(file_md5);
    std::error_code ec;
    std::int64_t entries = 0;
    // The error_code forms turn a missing or unreadable directory into a returned failure instead
    // of an exception, and testing `ec` ends the loop when opening or a later step fails.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++entries;
    if (ec) return utils::Failure("read " + dir + ": " + ec.message());

    // The total the chunks were sent for; the latest unfinished record of this file has it.
    auto db = env_.RequirePrimaryDB();
    auto recorded = Capture([&] {
        return db->Model<ExaFile>()
            .Where("file_md5 = ? AND file_name = ? AND is_finish = ? AND chunk_total > ?", file_md5, file_name, false,
                   0)
            .Order("id", sql::Dir::Desc)
            .Limit(1)
            .Find();
    });
    if (!recorded) return recorded.error();
    // With a recorded total of 5 and only chunks 0 to 3 on disk, the loop below fails at chunk 4.
    // The entry count would be 4 and pass as complete, so it serves only when no record gives a
    // total.
    const std::int64_t total = recorded->empty() ? entries : recorded->front().ChunkTotal;

    fs::create_directories("./fileDir/", ec);
    if (ec) return utils::Failure("mkdir ./fileDir/: " + ec.message());
    const std::string target = JoinedPath(file_name);
    // Written beside the target under a name of its own and renamed over it: a join never appends to an older
    // file, and two joins at once each write a whole file.
    std::string temp = "./fileDir/." + file_name + ".join-XXXXXX";
    // mkostemp replaces the six X in place, so `temp` holds the real name from here on. The file
    // lies in ./fileDir/ because ClaimJoinedName uses a hard link, which cannot cross file
    // systems.
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.fd < 0) return utils::Failure("create a file beside " + target + ": " + ErrnoText(errno));
    // Callers build `why` before this body runs, so errno is read before the close and the unlink
    // can change it.
    auto fail = [&](std::string why) -> utils::Result<std::string> {
        out.Close();
        ::unlink(temp.c_str());
        return utils::Failure(std::move(why));
    };
    // Chunks are opened by number, not in directory order, which is unspecified; sorting by name
    // would also put _10 before _2.
    for (std::int64_t i = 0; i < total; ++i) {
        const std::string chunk = dir + file_name + "_" + std::to_string(i);
        struct stat st {};
        if (::stat(chunk.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail("chunk " + std::to_string(i) + " of " + std::to_string(total) + " is missing");
        if (std::string why = CopyInto(out.fd, chunk); !why.empty()) return fail(why);
    }
    // mkostemp creates the file readable by its owner only; the wider mode lets other accounts
    // read the joined file.
    if (::fchmod(out.fd, 0644) != 0) return fail("chmod " + temp + ": " + ErrnoText(errno));
    // The file is closed before it is claimed, so a write error that shows up only at closing
    // fails the join while no final name points to the content.
    if (!out.Close()) return fail("close " + temp + ": " + ErrnoText(errno));
    // A successful link gives the content a second name, so dropping the temporary one afterwards
    // loses nothing.
    auto claimed = ClaimJoinedName(temp, file_name);
    ::unlink(temp.c_str());
    return claimed;
}

utils::Result<void> BreakpointContinueService::RemoveChunk(const std::string& file_md5) {
    // The check matters most here: an empty text would make the path the parent of all chunk
    // directories, and remove_all would delete every file's chunks.
    if (!ValidMd5(file_md5)) return Invalid(kBadName, "FileMd5 is not 32 hexadecimal digits");
    std::error_code ec;
    // remove_all treats a missing directory as success, so a repeated call is no error.
    fs::remove_all(ChunkDir(file_md5), ec);
    if (ec) return utils::Failure(ec.message());
    return {};
}

utils::Result<void> BreakpointContinueService::DeleteFileChunk(const std::string& file_md5,
                                                               const std::string& file_path) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&]() -> utils::Result<void> {
        auto file = db->Model<ExaFile>().Where("file_md5 = ? ", file_md5).TryFirst();
        if (!file) return RowNotFound();
        // From this update on, FindOrCreateFile sees the MD5 as finished and hands out
        // `file_path`.
        db->Model<ExaFile>().Where("id = ?", file->ID).Updates({{"is_finish", true}, {"file_path", file_path}});
        // Unscoped makes this a real delete; without it the rows would only be marked as deleted.
        db->Model<ExaFileChunk>().Unscoped().Where("exa_file_id = ?", file->ID).Delete();
        return {};
    });
}

}  // namespace service::example
