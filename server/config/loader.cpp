#include "config/loader.h"

#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/yaml.h"
#include "platform/text/text.h"

namespace config {
namespace {

namespace stdfs = std::filesystem;

std::string SysError(const std::string& what, int err) { return what + ": " + std::strerror(err); }

std::vector<std::string> SplitKey(std::string_view key) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = key.find('.', start);
        std::string_view part = key.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (!part.empty()) parts.emplace_back(part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

// The key of `map` that stands for `key`: its exact spelling, else one differing in letter case; empty if none.
std::string FindKey(const YAML::Node& map, std::string_view key) {
    if (!map.IsMap()) return {};
    std::string folded;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it->first.IsScalar()) continue;
        const std::string& k = it->first.Scalar();
        if (k == key) return k;
        if (folded.empty() && text::EqualFold(k, key)) folded = k;
    }
    return folded;
}

std::optional<std::string> ReadFile(const stdfs::path& file, std::string& out) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return SysError("open " + file.string(), errno);
    char buf[64 * 1024];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int err = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (err != 0) return SysError("read " + file.string(), err);
    return std::nullopt;
}

std::optional<std::string> WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::string(std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return std::nullopt;
}

std::string Usage(const std::string& program) {
    return "Usage of " + program + ":\n  -c string\n    \tchoose config file.\n";
}

}  // namespace

// --- the loader ----------------------------------------------------------------------------------------------

ConfigLoader::ConfigLoader(std::filesystem::path file)
    : file_(std::move(file)), tree_(std::make_unique<YAML::Node>()) {}

ConfigLoader::~ConfigLoader() { StopWatching(); }

std::optional<std::string> ConfigLoader::Read() {
    std::string text;
    if (auto err = ReadFile(file_, text)) return err;
    YAML::Node parsed;
    try {
        parsed = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        return file_.string() + ": " + e.what();
    }
    if (parsed.IsDefined() && !parsed.IsNull() && !parsed.IsMap())
        return file_.string() + ": the top level is not a mapping of sections";
    std::lock_guard lock(mu_);
    tree_ = std::make_unique<YAML::Node>(parsed);
    return std::nullopt;
}

YAML::Node ConfigLoader::Tree() const {
    std::lock_guard lock(mu_);
    return YAML::Clone(*tree_);
}

YAML::Node ConfigLoader::Get(std::string_view key) const {
    std::lock_guard lock(mu_);
    YAML::Node cur;
    cur.reset(*tree_);
    for (const std::string& part : SplitKey(key)) {
        std::string k = FindKey(cur, part);
        if (k.empty()) return YAML::Node(YAML::NodeType::Undefined);
        const YAML::Node& const_cur = cur;
        YAML::Node next = const_cur[k];
        cur.reset(next);
    }
    return YAML::Clone(cur);
}

void ConfigLoader::Set(std::string_view key, const YAML::Node& value) {
    std::vector<std::string> parts = SplitKey(key);
    if (parts.empty()) return;
    std::lock_guard lock(mu_);
    if (!tree_->IsMap()) tree_ = std::make_unique<YAML::Node>(YAML::NodeType::Map);
    YAML::Node cur;
    cur.reset(*tree_);
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string k = FindKey(cur, parts[i]);
        if (k.empty() || !cur[k].IsMap()) {
            if (k.empty()) k = parts[i];
            cur[k] = YAML::Node(YAML::NodeType::Map);
        }
        YAML::Node next = cur[k];
        cur.reset(next);
    }
    YAML::Node wrapper(YAML::NodeType::Map);
    wrapper[parts.back()] = YAML::Clone(value);
    MergeYaml(cur, wrapper);
}

std::optional<std::string> ConfigLoader::WriteConfig() {
    std::lock_guard lock(mu_);
    return WriteLocked();
}

std::optional<std::string> ConfigLoader::WriteServer(const config::Server& server) {
    YAML::Node encoded = EncodeServer(server);
    std::lock_guard lock(mu_);
    if (!tree_->IsMap()) tree_ = std::make_unique<YAML::Node>(YAML::NodeType::Map);
    MergeYaml(*tree_, encoded);
    return WriteLocked();
}

std::optional<std::string> ConfigLoader::WriteLocked() {
    std::string text = EmitYaml(*tree_);

    // Write where a symbolic link leads, so the link itself stays in place.
    stdfs::path target = file_;
    char real[PATH_MAX];
    if (::realpath(file_.c_str(), real) != nullptr) target = real;
    stdfs::path dir = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
    std::string tmp = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();

    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return SysError("write config: create " + tmp, errno);
    auto fail = [&](const std::string& what, int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return std::optional<std::string>(SysError("write config: " + what, err));
    };
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        ::fchmod(fd, st.st_mode & 07777);
        if (::geteuid() == 0) {
            // Running as root must not take the file away from the operator who owns it.
            [[maybe_unused]] int rc = ::fchown(fd, st.st_uid, st.st_gid);
        }
    } else {
        ::fchmod(fd, 0644);
    }
    if (auto err = WriteAll(fd, text)) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return "write config: " + tmp + ": " + *err;
    }
    if (::fsync(fd) != 0) return fail("sync " + tmp, errno);
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return SysError("write config: close " + tmp, err);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        return SysError("write config: rename to " + target.string(), err);
    }
    return std::nullopt;
}

std::optional<std::string> ConfigLoader::Watch(ChangeCallback on_change, ReadErrorCallback on_read_error,
                                                fswatch::WatchOptions options) {
    StopWatching();
    auto on_event = [this, on_change = std::move(on_change),
                     on_read_error = std::move(on_read_error)](const fswatch::Event& event) {
        if (event.change == fswatch::Change::Removed) return;  // watching has ended
        if (auto err = Read(); err && on_read_error) on_read_error(*err);
        if (on_change) on_change(event.name);
    };
    try {
        auto watcher = std::make_unique<fswatch::FileWatcher>(file_, std::move(on_event), options);
        std::lock_guard lock(watch_mu_);
        watcher_ = std::move(watcher);
    } catch (const std::system_error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

void ConfigLoader::StopWatching() {
    std::unique_ptr<fswatch::FileWatcher> watcher;
    {
        std::lock_guard lock(watch_mu_);
        watcher = std::move(watcher_);
    }
    if (watcher) watcher->Stop();
}

bool ConfigLoader::Watching() const {
    std::lock_guard lock(watch_mu_);
    return watcher_ && watcher_->Active();
}

// --- choosing the file ---------------------------------------------------------------------------------------

FileChoice ChooseConfigFile(const std::vector<std::string>& args, const EnvLookup& env) {
    FileChoice choice;
    const std::string program = args.empty() ? std::string("server") : args[0];

    // The run mode belongs to the whole process, so a bad one ends it even when a file is named.
    const char* mode_env = env("SERVER_MODE");
    std::string mode = mode_env != nullptr ? mode_env : "";
    if (mode.empty()) mode = "debug";
    std::string mode_file;
    if (mode == "debug") mode_file = "config.yaml";
    else if (mode == "release") mode_file = "config.release.yaml";
    else if (mode == "test") mode_file = "config.test.yaml";
    else {
        choice.exit_status = 1;
        choice.message = "server mode unknown: " + mode + " (available mode: debug release test)\n";
        return choice;
    }

    // Options end at the first argument that is not one, or after "--".
    std::string c_value;
    for (std::size_t i = 1; i < args.size();) {
        const std::string& arg = args[i];
        if (arg.size() < 2 || arg[0] != '-') break;
        std::size_t minuses = arg[1] == '-' ? 2 : 1;
        if (minuses == 2 && arg.size() == 2) break;
        std::string name = arg.substr(minuses);
        ++i;
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            choice.exit_status = 2;
            choice.message = "bad flag syntax: " + arg + "\n" + Usage(program);
            return choice;
        }
        std::optional<std::string> value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "h" || name == "help") {
            choice.exit_status = 0;
            choice.message = Usage(program);
            return choice;
        }
        if (name != "c") {
            choice.exit_status = 2;
            choice.message = "flag provided but not defined: -" + name + "\n" + Usage(program);
            return choice;
        }
        if (!value) {
            if (i >= args.size()) {
                choice.exit_status = 2;
                choice.message = "flag needs an argument: -c\n" + Usage(program);
                return choice;
            }
            value = args[i++];
        }
        c_value = *value;
    }

    if (!c_value.empty()) {
        choice.path = c_value;
        choice.announcement = "您正在使用命令行的-c参数传递的值,config的路径为" + c_value + "\n";
        return choice;
    }
    if (const char* config = env("CONFIG"); config != nullptr && *config != '\0') {
        choice.path = config;
        choice.announcement = std::string("您正在使用CONFIG环境变量,config的路径为") + config + "\n";
        return choice;
    }
    choice.path = mode_file;
    choice.announcement = "您正在使用SERVER_MODE环境变量,config的路径为" + mode_file + "\n";
    return choice;
}

std::string ParentOfWorkingDirectory() {
    std::error_code ec;
    stdfs::path cwd = stdfs::current_path(ec);
    if (ec || cwd.empty()) return {};
    std::string parent = (cwd / "..").lexically_normal().string();
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    return parent;
}

}  // namespace config
