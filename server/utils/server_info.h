#pragma once
// Host statistics for the console's system page: the process's platform, processor usage, memory and the disk
// of "/". Read from /proc and statvfs.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "utils/result.h"

namespace utils {

struct ServerInfo {
    struct Os {
        std::string goos = "linux";
        std::int64_t num_cpu = 0;        // logical processors the process may run on
        std::string compiler;            // the toolchain that built the server
        std::string go_version;          // the language runtime's version text
        std::int64_t num_goroutine = 0;  // threads of the process
    } os;
    struct Cpu {
        std::vector<double> cpus;  // usage per logical processor, percent
        std::int64_t cores = 0;    // physical cores
    } cpu;
    struct Ram {
        std::int64_t used_mb = 0, total_mb = 0, used_percent = 0;
    } ram;
    struct Disk {
        std::int64_t used_mb = 0, used_gb = 0, total_mb = 0, total_gb = 0, used_percent = 0;
    } disk;
};

// The answer's JSON: "os", "cpu", "ram", "disk" with their keys.
nlohmann::ordered_json ToJson(const ServerInfo& info);

// Each step fills its part; the error names the step ("func utils.InitCPU() Failed") in `text` and what failed
// in `message`. InitCPU blocks for `sample` (usage is measured over it).
utils::Result<void> InitOS(ServerInfo& info);
utils::Result<void> InitCPU(ServerInfo& info, std::chrono::milliseconds sample = std::chrono::milliseconds(200));
utils::Result<void> InitRAM(ServerInfo& info);
utils::Result<void> InitDisk(ServerInfo& info, const std::string& mount = "/");

}  // namespace utils
