#pragma once
// Appends log lines to director/YYYY-MM-DD/<name>, one file per local day. The day is taken from each entry's own
// time, so an entry stamped after local midnight lands in the new day's directory even if the clock that stamped
// it is not the system clock. Files older than the maximum age with the same name in other day directories are
// deleted whenever the writer moves on to a new day.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace core::internal {

class DailyFileWriter {
public:
    // Returns null and sets `error` when the writer can never work: `director` exists but is not a directory.
    // A missing directory is fine: it is created on the first write. max_age_days <= 0 means 7 days.
    static std::unique_ptr<DailyFileWriter> Create(const std::string& director, std::string file_name,
                                                   long long max_age_days, std::string& error);
    ~DailyFileWriter();
    DailyFileWriter(const DailyFileWriter&) = delete;
    DailyFileWriter& operator=(const DailyFileWriter&) = delete;

    // Writes one whole line. Called concurrently; lines never interleave. Failures are dropped: logging must not
    // fail its caller, and the next write tries to open the file again. The first failure of the process (of any
    // writer) is reported on standard error, once.
    void Write(std::chrono::system_clock::time_point when, std::string_view line);

    // The file an entry at `when` goes to.
    std::string PathFor(std::chrono::system_clock::time_point when) const;

private:
    DailyFileWriter(std::string director, std::string file_name, std::chrono::hours max_age);
    void OpenDay(const std::string& day, std::chrono::system_clock::time_point when);
    void RemoveOldFiles(std::chrono::system_clock::time_point now) const;

    const std::string director_;
    const std::string file_name_;
    const std::chrono::hours max_age_;

    std::mutex mu_;
    int fd_ = -1;
    std::string day_;         // day of the open file
    std::string newest_day_;  // latest day a file was opened for; clean-up runs when it advances
};

// Local date as YYYY-MM-DD.
std::string LocalDay(std::chrono::system_clock::time_point when);

}  // namespace core::internal
