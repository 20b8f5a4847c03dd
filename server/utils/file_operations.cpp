#include "utils/file_operations.h"

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "global/global.h"
#include "platform/log/logger.h"

namespace utils {
namespace {

namespace fs = std::filesystem;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

Result<void> CreateDir(const std::vector<std::string>& dirs) {
    for (const std::string& dir : dirs) {
        std::error_code ec;
        const fs::file_status st = fs::status(dir, ec);
        if (fs::exists(st) && !fs::is_directory(st)) return Failure("存在同名文件");
        if (fs::exists(st)) continue;
        global::Log().Debug("create directory" + dir);
        fs::create_directories(dir, ec);
        if (ec) {
            global::Log().Error("create directory" + dir, {{"error", ec.message()}});
            return Failure(ec.message());
        }
    }
    return {};
}

Result<void> FileMove(const std::string& src, const std::string& dst) {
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
        fs::permissions(dir, fs::perms(0755), ec);
    }
    fs::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::remove(from, ec);
    }
    if (ec) return Failure("rename " + from.string() + " " + to.string() + ": " + ec.message());
    return {};
}

bool FileExist(const std::string& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return fs::exists(st) && !fs::is_directory(st);
}

Result<void> ZipFiles(const std::string& archive, const std::vector<std::string>& files, const std::string& old_text,
                      const std::string& new_text) {
    int err = 0;
    zip_t* raw = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!raw) {
        zip_error_t e;
        zip_error_init_with_code(&e, err);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        return Failure("cannot create " + archive + ": " + why);
    }
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip(raw, zip_discard);
    for (const std::string& file : files) {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) return Failure("cannot read " + file);
        zip_source_t* source = zip_source_file(zip.get(), file.c_str(), 0, -1);
        if (!source) return Failure(zip_strerror(zip.get()));
        const std::string name = ReplaceAll(file, old_text, new_text);
        const zip_int64_t index = zip_file_add(zip.get(), name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return Failure(zip_strerror(zip.get()));
        }
        zip_set_file_compression(zip.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        zip_file_set_mtime(zip.get(), static_cast<zip_uint64_t>(index), st.st_mtime, 0);
        zip_file_set_external_attributes(zip.get(), static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(st.st_mode) << 16);
    }
    zip_t* closing = zip.release();
    if (zip_close(closing) != 0) {
        std::string why = zip_strerror(closing);
        zip_discard(closing);
        return Failure("cannot write " + archive + ": " + why);
    }
    return {};
}

}  // namespace utils
