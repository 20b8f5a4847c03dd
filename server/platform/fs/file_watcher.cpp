#include "platform/fs/file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <system_error>

namespace fswatch {
namespace {

namespace stdfs = std::filesystem;

constexpr std::uint32_t kDirMask =
    IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// The file's real location with every link resolved; empty when it does not resolve (missing, dangling link).
std::string Resolve(const stdfs::path& file) {
    char buf[PATH_MAX];
    if (::realpath(file.c_str(), buf) == nullptr) return {};
    return buf;
}

bool Exists(const stdfs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0;
}

}  // namespace

struct FileWatcher::State {
    stdfs::path file;
    stdfs::path dir;        // the directory holding the file's entry ("." for a bare name)
    bool bare = false;      // the path had no directory part: names are shown without one
    std::string name;       // the entry watched in `dir`
    std::string real;       // where the entry leads now
    int link_wd = -1;
    int target_wd = -1;     // the directory of `real` when the entry is a link leading elsewhere
    stdfs::path target_dir;
    std::string target_name;

    // The burst being collected.
    bool pending = false;
    std::chrono::steady_clock::time_point first, last;
    std::optional<Change> change;
    std::string self_name;    // the file's own entry, when it changed
    std::string target_name_seen;  // the link's target, when it changed
    std::string other_name;   // last other entry put in place in the file's directory (a link swap one level up)
    bool deleted = false;
    bool dir_gone = false;
    bool overflow = false;

    std::string Shown(const std::string& entry) const { return bare ? entry : (dir / entry).string(); }

    void ResetBurst() {
        pending = false;
        change.reset();
        self_name.clear();
        target_name_seen.clear();
        other_name.clear();
        deleted = dir_gone = overflow = false;
    }

    // Follows the file to its current real directory so writes to a link's target are seen too.
    void UpdateTarget(int fd) {
        std::error_code ec;
        stdfs::path canonical_dir = stdfs::canonical(dir, ec);
        stdfs::path real_path(real);
        stdfs::path want_dir;
        std::string want_name;
        if (!real.empty() && !(real_path.parent_path() == canonical_dir && real_path.filename() == name)) {
            want_dir = real_path.parent_path();
            want_name = real_path.filename().string();
        }
        if (want_dir == target_dir && target_wd >= 0) {
            target_name = want_name;
            return;
        }
        if (target_wd >= 0 && target_wd != link_wd) ::inotify_rm_watch(fd, target_wd);
        target_wd = -1;
        target_dir.clear();
        target_name.clear();
        if (want_dir.empty()) return;
        int wd = ::inotify_add_watch(fd, want_dir.c_str(), kDirMask | IN_ONLYDIR);
        if (wd < 0) return;  // unreadable target directory: link swaps in `dir` are still seen
        target_wd = wd;
        target_dir = want_dir;
        target_name = want_name;
    }
};

FileWatcher::FileWatcher(std::filesystem::path file, Callback on_event, WatchOptions options)
    : on_event_(std::move(on_event)), options_(options), state_(std::make_unique<State>()) {
    State& st = *state_;
    st.file = file;
    st.bare = !file.has_parent_path();
    st.dir = st.bare ? stdfs::path(".") : file.parent_path();
    st.name = file.filename().string();

    // Members: a constructor that throws after this still closes them.
    inotify_fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_fd_) throw std::system_error(errno, std::generic_category(), "inotify_init1");
    stop_fd_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!stop_fd_) throw std::system_error(errno, std::generic_category(), "eventfd");
    st.link_wd = ::inotify_add_watch(inotify_fd_.get(), st.dir.c_str(), kDirMask | IN_ONLYDIR);
    if (st.link_wd < 0) {
        const int err = errno;
        throw std::system_error(err, std::generic_category(), "watch " + st.dir.string());
    }
    st.real = Resolve(st.file);
    st.UpdateTarget(inotify_fd_.get());
    thread_ = std::thread([this] { Run(); });
}

FileWatcher::~FileWatcher() {
    Stop();
}

void FileWatcher::Stop() {
    std::lock_guard lock(stop_mu_);
    active_.store(false);
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stop_fd_.get(), &one, sizeof one);
    // From inside the callback the thread ends on its own once the callback returns.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void FileWatcher::Run() {
    State& st = *state_;
    alignas(inotify_event) char buf[16 * 1024];

    auto deliver = [this](Change change, std::string name) {
        try {
            on_event_(Event{change, std::move(name)});
        } catch (...) {
        }
    };

    // Decides what the finished burst amounts to by looking at the file as it is now.
    auto flush = [&]() -> bool {
        bool exists = Exists(st.file);
        std::string real = Resolve(st.file);
        auto first_of = [](std::initializer_list<const std::string*> names) {
            for (const std::string* n : names)
                if (!n->empty()) return *n;
            return std::string();
        };
        std::string fallback = st.Shown(st.name);
        std::string shown_self = first_of({&st.self_name, &st.target_name_seen, &fallback});

        if (!exists && (st.deleted || st.dir_gone)) {
            active_.store(false);
            deliver(Change::Removed, shown_self);
            return false;
        }
        if (st.dir_gone) {
            // The directory was replaced by another one holding the file: follow the new one.
            ::inotify_rm_watch(inotify_fd_.get(), st.link_wd);
            st.link_wd = ::inotify_add_watch(inotify_fd_.get(), st.dir.c_str(), kDirMask | IN_ONLYDIR);
            if (st.link_wd < 0) {
                active_.store(false);
                deliver(Change::Removed, shown_self);
                return false;
            }
            if (!st.change) st.change = Change::Created;
        }

        std::optional<Change> report;
        std::string name = shown_self;
        if (exists) {
            if (!st.real.empty() && real != st.real) {
                report = Change::Retargeted;
                name = first_of({&st.self_name, &st.other_name, &st.target_name_seen, &fallback});
            } else if (st.change) {
                report = st.change;
            } else if (st.deleted) {
                report = Change::Created;  // deleted and put back within one burst
            } else if (st.overflow) {
                report = Change::Written;  // events were lost: the file may have changed
            }
        }
        st.real = real;
        st.UpdateTarget(inotify_fd_.get());
        st.ResetBurst();
        if (report) deliver(*report, name);
        return true;
    };

    while (active_.load()) {
        int timeout_ms = -1;
        auto now = std::chrono::steady_clock::now();
        if (st.pending) {
            auto due = std::min(st.last + options_.quiet, st.first + options_.max_delay);
            timeout_ms = due <= now ? 0
                                    : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
        }
        pollfd fds[2] = {{inotify_fd_.get(), POLLIN, 0}, {stop_fd_.get(), POLLIN, 0}};
        int rc = ::poll(fds, 2, timeout_ms);
        if (rc < 0 && errno != EINTR) break;
        if (fds[1].revents != 0) break;

        if (rc > 0 && (fds[0].revents & POLLIN)) {
            bool touched = false;
            for (;;) {
                ssize_t len = ::read(inotify_fd_.get(), buf, sizeof buf);
                if (len <= 0) break;
                for (char* p = buf; p < buf + len;) {
                    auto* ev = reinterpret_cast<inotify_event*>(p);
                    p += sizeof(inotify_event) + ev->len;
                    std::string entry = ev->len ? std::string(ev->name) : std::string();
                    if (ev->mask & IN_Q_OVERFLOW) {
                        st.overflow = touched = true;
                        continue;
                    }
                    auto classify = [&](std::string& seen_name, const std::string& shown) {
                        if (ev->mask & (IN_CREATE | IN_MOVED_TO)) st.change = Change::Created;
                        else if ((ev->mask & IN_CLOSE_WRITE) && st.change != Change::Created)
                            st.change = Change::Written;
                        if (ev->mask & IN_DELETE) st.deleted = true;
                        if (ev->mask & (IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE))
                            seen_name = shown;
                    };
                    if (ev->wd == st.link_wd) {
                        touched = true;
                        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                            st.dir_gone = true;
                        } else if (entry == st.name) {
                            classify(st.self_name, st.Shown(entry));
                        } else if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                            st.other_name = st.Shown(entry);  // what was put in place names a link swap
                        }
                    }
                    if (ev->wd == st.target_wd && st.target_wd >= 0) {
                        touched = true;
                        if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                            if (st.target_wd != st.link_wd) st.target_wd = -1;  // re-resolved at the flush
                        } else if (entry == st.target_name) {
                            classify(st.target_name_seen, (st.target_dir / entry).string());
                        }
                    }
                }
            }
            if (touched) {
                now = std::chrono::steady_clock::now();
                if (!st.pending) st.first = now;
                st.pending = true;
                st.last = now;
            }
        }

        if (st.pending) {
            now = std::chrono::steady_clock::now();
            if (now >= std::min(st.last + options_.quiet, st.first + options_.max_delay) && !flush()) break;
        }
    }
    active_.store(false);
}

}  // namespace fswatch
