#include "platform/http/internal/static_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/http/internal.h"
#include "platform/http/url.h"
#include "platform/text/text.h"

namespace http {
namespace {

// The directory of a static tree, opened once and reopened at most every second, so that a tree replaced or
// created after start-up is followed without opening the root on every request.
class StaticRoot {
public:
    explicit StaticRoot(std::string path) : path_(std::move(path)) {}
    const std::string& path() const { return path_; }

    // A descriptor of the root (O_PATH), shared: a refresh never closes it under a request still using it.
    std::shared_ptr<const int> Fd() {
        auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mu_);
        if (!fd_ || now - opened_ > std::chrono::seconds(1)) {
            // A root that cannot be opened is tried again on the next request, not cached.
            int fd = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                fd_ = nullptr;
                return nullptr;
            }
            opened_ = now;
            fd_ = std::shared_ptr<const int>(new int(fd), [](const int* p) {
                ::close(*p);
                delete p;
            });
        }
        return fd_;
    }

private:
    std::string path_;
    std::mutex mu_;
    std::shared_ptr<const int> fd_;
    std::chrono::steady_clock::time_point opened_;
};

// Opens `rel` (no leading '/', "." for the root itself) below the root, refusing anything that resolves outside.
fsfd::UniqueFd OpenBeneath(StaticRoot& root, const std::string& rel) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    auto rootfd = root.Fd();
    if (!rootfd) return {};
    struct open_how how {};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    fsfd::UniqueFd fd(static_cast<int>(::syscall(SYS_openat2, *rootfd, rel.c_str(), &how, sizeof how)));
    if (fd) return fd;
    // EXDEV: the kernel saw a step outside the root (or an absolute symbolic link). Absolute links that land back
    // inside the root are legitimate, so decide on the resolved real path; also where openat2 is unavailable.
    if (errno != EXDEV && errno != ENOSYS && errno != EPERM) return {};
    char real_root[PATH_MAX], real_target[PATH_MAX];
    if (!::realpath(root.path().c_str(), real_root)) return {};
    std::string target = root.path() + "/" + rel;
    if (!::realpath(target.c_str(), real_target)) return {};
    std::string_view r(real_root), t(real_target);
    bool inside =
        t == r || (t.size() > r.size() && t.compare(0, r.size(), r) == 0 && (r.back() == '/' || t[r.size()] == '/'));
    if (!inside) return {};
    return fsfd::UniqueFd(::open(real_target, flags));
}

void NotFound(Context& c) { c.String(404, "404 page not found"); }

void ListDirectory(Context& c, int dirfd) {
    fsfd::UniqueFd dup(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
    // The stream takes the duplicate over.
    struct CloseDir {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    const std::unique_ptr<DIR, CloseDir> dir(dup ? ::fdopendir(dup.get()) : nullptr);
    if (!dir) {
        c.String(500, "error reading directory");
        return;
    }
    dup.release();
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir.get())) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool is_dir = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), e->d_name, &st, 0) == 0) is_dir = S_ISDIR(st.st_mode);
        }
        if (is_dir) name.push_back('/');
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    std::string page = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
    for (const auto& n : names) {
        // "./" keeps a name with ':' from reading as a URL scheme.
        page += "<a href=\"./" + text::HtmlEscape(PathEscape(n)) + "\">" + text::HtmlEscape(n) + "</a>\n";
    }
    page += "</pre>\n";
    c.Data(200, "text/html; charset=utf-8", std::move(page));
}

void ServeStatic(Context& c, StaticRoot& root, std::string_view rel, bool list) {
    if (rel.find('\0') != std::string_view::npos) return NotFound(c);
    const bool trailing = !rel.empty() && rel.back() == '/';
    std::string clean = CleanPath(rel);
    std::string relpath = clean == "/" ? std::string(".") : clean.substr(1);
    fsfd::UniqueFd fd = OpenBeneath(root, relpath);
    if (!fd) return NotFound(c);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return NotFound(c);
    std::string base = clean.substr(clean.find_last_of('/') + 1);
    if (S_ISDIR(st.st_mode)) {
        if (!trailing) {
            c.Redirect(301, WithQuery(c, "./" + PathEscape(base) + "/"));
            return;
        }
        struct open_how how {};
        how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        fsfd::UniqueFd index(static_cast<int>(::syscall(SYS_openat2, fd.get(), "index.html", &how, sizeof how)));
        struct stat ist {};
        if (index && ::fstat(index.get(), &ist) == 0 && S_ISREG(ist.st_mode)) {
            ServeOpenFile(c, std::move(index), "index.html", &ist);
            return;
        }
        if (list) {
            ListDirectory(c, fd.get());
        } else {
            NotFound(c);
        }
        return;
    }
    if (!S_ISREG(st.st_mode)) return NotFound(c);
    if (trailing) {
        c.Redirect(301, WithQuery(c, "../" + PathEscape(base)));
        return;
    }
    ServeOpenFile(c, std::move(fd), clean, &st);
}

}  // namespace

Handler StaticTreeHandler(std::string prefix, std::string root, bool list_directories) {
    auto tree = std::make_shared<StaticRoot>(std::move(root));
    return [prefix = std::move(prefix), tree, list_directories](Context& c) {
        ServeStatic(c, *tree, std::string_view(c.Path()).substr(prefix.size()), list_directories);
    };
}

}  // namespace http
