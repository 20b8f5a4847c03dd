#include "core/internal/daily_file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace core::internal {
namespace fs = std::filesystem;

std::string LocalDay(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

namespace {

bool IsDayName(const std::string& name) {
    if (name.size() != 10 || name[4] != '-' || name[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// Creates `dir` and missing parents with mode 0755 (before umask); existing parts are left alone.
void MakeDirs(const fs::path& dir) {
    fs::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (part.empty() || part == part.root_directory()) continue;
        ::mkdir(partial.c_str(), 0755);
    }
}

// Logging cannot report its own failure through the log: the first one in the process goes to standard error,
// and later ones (every entry of every level would meet the same folder) are not repeated.
void ReportOnce(const std::string& what, int err) {
    static std::atomic<bool> reported{false};
    if (reported.exchange(true)) return;
    std::fprintf(stderr, "the log folder cannot be written: %s: %s\n", what.c_str(), std::strerror(err));
    std::fflush(stderr);
}

}  // namespace

std::unique_ptr<DailyFileWriter> DailyFileWriter::Create(const std::string& director, std::string file_name,
                                                         long long max_age_days, std::string& error) {
    std::error_code ec;
    if (fs::exists(director, ec) && !fs::is_directory(director, ec)) {
        error = "log directory " + director + " exists and is not a directory";
        return nullptr;
    }
    const long long days = max_age_days > 0 ? max_age_days : 7;
    return std::unique_ptr<DailyFileWriter>(
        new DailyFileWriter(director, std::move(file_name), std::chrono::hours(24 * days)));
}

DailyFileWriter::DailyFileWriter(std::string director, std::string file_name, std::chrono::hours max_age)
    : director_(std::move(director)), file_name_(std::move(file_name)), max_age_(max_age) {}

DailyFileWriter::~DailyFileWriter() {
    if (fd_ >= 0) ::close(fd_);
}

std::string DailyFileWriter::PathFor(std::chrono::system_clock::time_point when) const {
    return (fs::path(director_) / LocalDay(when) / file_name_).string();
}

void DailyFileWriter::Write(std::chrono::system_clock::time_point when, std::string_view line) {
    const std::string day = LocalDay(when);
    std::lock_guard lock(mu_);
    if (fd_ < 0 || day != day_) OpenDay(day, when);
    if (fd_ < 0) return;
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ReportOnce(PathFor(when), errno);
            // The file may have been removed or the disk filled; reopen on the next entry.
            ::close(fd_);
            fd_ = -1;
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void DailyFileWriter::OpenDay(const std::string& day, std::chrono::system_clock::time_point when) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    day_.clear();
    const fs::path dir = fs::path(director_) / day;
    MakeDirs(dir);
    const std::string path = (dir / file_name_).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return ReportOnce(path, errno);
    fd_ = fd;
    day_ = day;
    // Day names sort by date, so a late entry of the previous day does not trigger another clean-up.
    if (day > newest_day_) {
        newest_day_ = day;
        RemoveOldFiles(when);
    }
}

void DailyFileWriter::RemoveOldFiles(std::chrono::system_clock::time_point now) const {
    const auto cutoff = now - max_age_;
    std::error_code ec;
    for (fs::directory_iterator it(director_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsDayName(name)) continue;
        const fs::path file = it->path() / file_name_;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        const auto mtime =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (mtime >= cutoff) continue;
        if (::unlink(file.c_str()) == 0) ::rmdir(it->path().c_str());  // only succeeds once the day is empty
    }
}

}  // namespace core::internal
