/*
 * Gathers host figures in separate steps, each writing its own part of a ServerInfo owned by the
 * caller, which ToJson then lays out for the answer. The steps share nothing but that struct and
 * can run in any order, but ToJson belongs after them, because a part not yet filled shows its
 * defaults. InitCPU is the one step that sleeps: it reads running counters twice and works from
 * the difference.
 */
#include "utils/server_info.h"

#include <sched.h>
#include <sys/statvfs.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

namespace utils {

namespace {

// Binary units, and the divisions by them round down: 1.9 GiB is reported as 1.
constexpr std::int64_t kMiB = 1048576;
constexpr std::int64_t kGiB = 1073741824;

utils::Error StepFailed(const char* step, std::string message) {
    return utils::Refusal(utils::ErrorKind::kFailed, step, std::move(message));
}

// Busy and total jiffies of each "cpuN" line of /proc/stat, in order.
bool ReadCpuTimes(std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
    std::ifstream in("/proc/stat");
    if (!in) return false;
    // Emptied first, so the list holds one reading and its index is the position of the
    // processor's line.
    out.clear();
    std::string line;
    while (std::getline(in, line)) {
        // The summary line has a space after "cpu", so the digit test drops it and lets "cpu0"
        // through. Counted in, it would look like one more processor.
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
        std::istringstream fields(line.substr(line.find(' ')));
        std::uint64_t v = 0, total = 0, idle = 0;
        for (int i = 0; fields >> v; ++i) {
            if (i >= 8) break;  // guest times are already counted in user and nice
            total += v;
            if (i == 3 || i == 4) idle += v;  // idle, iowait
        }
        // With the fields 100 0 50 800 50 0 0 0 the total is 1000 and idle is 850, so the pair is
        // (150, 1000).
        out.emplace_back(total - idle, total);
    }
    return !out.empty();
}

// Counts distinct pairs of socket and core, so threads sharing a core count once: two sockets with
// 4 cores and 8 threads each give 8, not 16. Without "core id" lines the number of "processor"
// entries stands in. An unreadable file gives 0, which InitCPU reports as a failure.
std::int64_t PhysicalCores() {
    std::ifstream in("/proc/cpuinfo");
    std::set<std::pair<std::string, std::string>> cores;
    std::string line, physical = "0";
    int processors = 0;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Cuts the tabs that pad the key: "core id", two tabs and ": 3" give the key "core id" and
        // the value "3".
        std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        // A line may end at its colon, as "power management:" does; substr would throw for a start
        // beyond the end.
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "processor") ++processors;
        // Remembered because an entry lists its socket before its core; "0" serves when no socket
        // is listed.
        if (key == "physical id") physical = value;
        if (key == "core id") cores.emplace(physical, value);
    }
    if (!cores.empty()) return static_cast<std::int64_t>(cores.size());
    return processors;
}

// Falls back to 1 when the line is not found, as the calling thread at least exists. stoll skips
// the blanks before the number.
std::int64_t ProcessThreads() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Threads:", 0) == 0) return std::stoll(line.substr(8));
    }
    return 1;
}

}  // namespace

nlohmann::ordered_json ToJson(const ServerInfo& info) {
    // Made as an array explicitly, so that no processors gives [] and not null.
    nlohmann::ordered_json cpus = nlohmann::ordered_json::array();
    for (double p : info.cpu.cpus) cpus.push_back(p);
    return {
        {"os",
         {{"goos", info.os.goos},
          {"numCpu", info.os.num_cpu},
          {"compiler", info.os.compiler},
          {"goVersion", info.os.go_version},
          {"numGoroutine", info.os.num_goroutine}}},
        {"cpu", {{"cpus", cpus}, {"cores", info.cpu.cores}}},
        {"ram",
         {{"usedMb", info.ram.used_mb}, {"totalMb", info.ram.total_mb}, {"usedPercent", info.ram.used_percent}}},
        {"disk",
         {{"usedMb", info.disk.used_mb},
          {"usedGb", info.disk.used_gb},
          {"totalMb", info.disk.total_mb},
          {"totalGb", info.disk.total_gb},
          {"usedPercent", info.disk.used_percent}}},
    };
}

utils::Result<void> InitOS(ServerInfo& info) {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors in the affinity mask: a process pinned to 2 of 16 reports 2. The
    // library's figure is used only when the mask cannot be read.
    info.os.num_cpu = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                  : std::thread::hardware_concurrency();
    info.os.compiler = "gcc";
    // With __cplusplus at 202002, dividing by 100 gives 2020 and the remainder 20, so the text
    // starts with "C++20".
    info.os.go_version = "C++" + std::to_string(__cplusplus / 100 % 100) + " " + __VERSION__;
    info.os.num_goroutine = ProcessThreads();
    return {};
}

utils::Result<void> InitCPU(ServerInfo& info, std::chrono::milliseconds sample) {
    constexpr const char* kStep = "func utils.InitCPU() Failed";
    info.cpu.cores = PhysicalCores();
    if (info.cpu.cores <= 0) return StepFailed(kStep, "cannot read /proc/cpuinfo");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> before, after;
    if (!ReadCpuTimes(before)) return StepFailed(kStep, "cannot read /proc/stat");
    // The counters add up from boot, so one reading would give the average since then; the pause
    // sets the span that is measured.
    std::this_thread::sleep_for(sample);
    // Readings are paired by index below, so a processor going on or off line in between, which
    // changes the count, ends the step.
    if (!ReadCpuTimes(after) || after.size() != before.size()) return StepFailed(kStep, "cannot read /proc/stat");
    info.cpu.cpus.clear();
    for (std::size_t i = 0; i < after.size(); ++i) {
        const double busy = static_cast<double>(after[i].first - before[i].first);
        const double total = static_cast<double>(after[i].second - before[i].second);
        // Busy going from 150 to 190 while the total goes from 1000 to 1200 is 40 of 200, or 20
        // percent. A sample too short for any tick has a total of 0 and gives 0 instead of a
        // division by zero.
        double percent = total > 0 ? busy * 100.0 / total : 0.0;
        if (percent < 0) percent = 0;
        if (percent > 100) percent = 100;
        info.cpu.cpus.push_back(percent);
    }
    return {};
}

utils::Result<void> InitRAM(ServerInfo& info) {
    std::ifstream in("/proc/meminfo");
    // -1 means the line was not seen, which keeps a missing MemAvailable apart from a real 0.
    std::int64_t total_kb = -1, available_kb = -1;
    std::string key;
    std::int64_t value = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        if (!(fields >> key >> value)) continue;
        if (key == "MemTotal:") total_kb = value;
        if (key == "MemAvailable:") available_kb = value;
    }
    if (total_kb <= 0 || available_kb < 0) return StepFailed("func utils.InitRAM() Failed", "cannot read /proc/meminfo");
    // Memory the kernel can reclaim, such as page cache, is part of MemAvailable and so not used.
    // With 8388608 kB in total and 6291456 available, this gives 2048 of 8192 MB, 25 percent.
    const std::int64_t total = total_kb * 1024, used = (total_kb - available_kb) * 1024;
    info.ram.total_mb = total / kMiB;
    info.ram.used_mb = used / kMiB;
    info.ram.used_percent = static_cast<std::int64_t>(static_cast<double>(used) * 100.0 / static_cast<double>(total));
    return {};
}

utils::Result<void> InitDisk(ServerInfo& info, const std::string& mount) {
    struct statvfs fs {};
    if (statvfs(mount.c_str(), &fs) != 0) {
        return StepFailed("func utils.InitDisk() Failed", "statvfs " + mount + " failed");
    }
    // statvfs counts its blocks in units of f_frsize, not f_bsize.
    const auto block = static_cast<std::int64_t>(fs.f_frsize);
    const std::int64_t total = static_cast<std::int64_t>(fs.f_blocks) * block;
    const std::int64_t used = static_cast<std::int64_t>(fs.f_blocks - fs.f_bfree) * block;
    // f_bfree includes the blocks reserved for root and f_bavail does not. With 100 GiB in total,
    // 60 free and 55 available, 40 are used and the percentage is 40 of 95, so 42.
    const std::int64_t available = static_cast<std::int64_t>(fs.f_bavail) * block;
    info.disk.total_mb = total / kMiB;
    info.disk.total_gb = total / kGiB;
    info.disk.used_mb = used / kMiB;
    info.disk.used_gb = used / kGiB;
    // Of the space a user may fill: reserved blocks count neither as used nor as available.
    info.disk.used_percent =
        used + available > 0
            ? static_cast<std::int64_t>(static_cast<double>(used) * 100.0 / static_cast<double>(used + available))
            : 0;
    return {};
}

}  // namespace utils
