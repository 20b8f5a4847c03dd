/*
 * Resolves a source file name against the build folder by path text alone, and caches the result
 * under a mutex.
 */
#include "core/internal/source_path.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

#ifndef SOURCE_PATH_BUILD_DIR
#error "SOURCE_PATH_BUILD_DIR must name the build folder"
#endif

namespace core::internal {

std::string_view SourcePath(const char* file) {
    if (file[0] == '/') return file;
    // File names are string literals: one resolution per literal, kept for good.
    static std::mutex mu;
    static auto& resolved = *new std::unordered_map<const char*, std::string>();
    std::lock_guard lock(mu);
    auto it = resolved.find(file);
    if (it == resolved.end()) {
        const std::filesystem::path full = std::filesystem::path(SOURCE_PATH_BUILD_DIR) / file;
        it = resolved.emplace(file, full.lexically_normal().string()).first;
    }
    // The view outlives the lock because entries are never erased and a rehash does not move them.
    return it->second;
}

}  // namespace core::internal
