#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "config/server.h"
#include "platform/crypto/digest.h"
#include "utils/upload/oss.h"

namespace upload {
namespace {

namespace fs = std::filesystem;

// "20261215143000": the current local time, fourteen digits.
std::string LocalStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

// The extension runs from the last "." after the last "/" to the end, dot included.
std::pair<std::string_view, std::string_view> SplitExtension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// Names tried for one upload before giving up.
constexpr int kMaxNameAttempts = 1000;

}  // namespace

utils::Result<Stored> Local::UploadFile(const FilePart& file) {
    const config::Server* config = &settings();
    const std::string& store = config->local.store_path;
    const auto [stem, ext] = SplitExtension(file.filename);
    if (ext.find('\0') != std::string_view::npos) {
        return LoggedFailure("function os.Create() Filed", "the file name holds a NUL byte");
    }
    const std::string base = crypto::Md5Hex(stem) + "_" + LocalStamp();

    std::error_code ec;
    fs::create_directories(store, ec);
    if (ec) return LoggedFailure("function os.MkdirAll() Filed", ec.message());

    Fd in{::open(file.path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return LoggedFailure("function file.Open() Filed", ErrnoText(errno));
    // Created exclusively: uploads of one name in one second would otherwise share a file and each answer it as
    // its own. A name taken already draws the next one (<digest>_<time>_<n>).
    std::string name;
    Fd out;
    for (int attempt = 0; out.fd < 0; ++attempt) {
        if (attempt == kMaxNameAttempts)
            return LoggedFailure("function os.Create() Filed", "no free name for " + base + std::string(ext));
        name = base + (attempt == 0 ? std::string() : "_" + std::to_string(attempt)) + std::string(ext);
        out.fd = ::open((store + "/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (out.fd < 0 && errno != EEXIST) return LoggedFailure("function os.Create() Filed", ErrnoText(errno));
    }
    // A copy that fails (a full disk, a file size limit) leaves nothing behind under the name.
    auto failed = [&](int err) {
        if (out.fd >= 0) ::close(std::exchange(out.fd, -1));
        ::unlink((store + "/" + name).c_str());
        return LoggedFailure("function io.Copy() Filed", name + ": " + ErrnoText(err));
    };

    char buf[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in.fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed(errno);
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.fd, buf + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return failed(errno);
            done += put;
        }
    }
    // A full disk may show only when the data is written back.
    if (::close(std::exchange(out.fd, -1)) != 0) return failed(errno);
    return Stored{config->local.path + "/" + name, name};
}

utils::Result<void> Local::DeleteFile(std::string_view key) {
    const std::string store = settings().local.store_path;
    auto failed = [](const std::string& why) { return utils::Failure("本地文件删除失败, err:" + why); };
    if (key.find('\0') != std::string_view::npos) return failed("the key holds a NUL byte");

    // The key comes from a stored row that a client may have edited: remove only what lies inside the store.
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(fs::absolute(store, ec), ec);
    if (ec) return failed(ec.message());
    const fs::path target = fs::weakly_canonical(fs::absolute(store + "/" + std::string(key), ec), ec);
    if (ec) return failed(ec.message());
    const fs::path inside = target.lexically_relative(root);
    if (inside.empty() || *inside.begin() == ".." || inside == ".") {
        return failed("the key " + std::string(key) + " leads outside " + store);
    }
    if (!fs::remove(target, ec) || ec) {
        return failed(ec ? ec.message() : ErrnoText(ENOENT));
    }
    return {};
}

}  // namespace upload
