/*
 * Creates plug-in scaffolds from the templates under resource/plug_template and installs uploaded
 * plug-in archives into the server and web source trees. The scaffold path first completes and
 * checks the request, turns it into JSON and renders each template with it; a template's place
 * below the template folder decides where its output goes. The install path unpacks the archive
 * into the working directory, searches the unpacked paths for a server and a web part and copies
 * what it finds. Both hold the generation lock while they look at the tree and change it, so the
 * test for an existing plug-in and the writes after it belong together.
 */
#include "service/system/sys_auto_code_plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>
#include <vector>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/lock.h"
#include "platform/binding/json.h"
#include "platform/log/logger.h"
#include "platform/text/mustache.h"
#include "service/system/auto_code_plan.h"
#include "service/system/sys_auto_code.h"
#include "utils/file_operations.h"

namespace service::system {

namespace {

namespace fs = std::filesystem;

utils::Error Fail(std::string message) { return utils::Failure(std::move(message)); }

// Keeps empty pieces, so the result has at least one element: "a//b" gives "a", "", "b", and a
// trailing separator adds an empty last piece.
std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(by, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Removes the working directory however the installation ends.
struct WorkDirCleanup {
    ~WorkDirCleanup() {
        // The error_code form reports a failed removal without throwing, which a destructor must
        // not do while another error is on its way out.
        std::error_code ec;
        fs::remove_all(std::string(kPlugWorkDir), ec);
    }
};

// Whether the path's last two elements are `first` then "plugin".
bool EndsWithPart(const std::string& path, const char* first) {
    // "./zdk-plug-temp/demo/server/plugin" matches "server"; the same path with a trailing slash
    // ends in an empty part and does not match.
    const std::vector<std::string> parts = Split(path, '/');
    return parts.size() >= 2 && parts[parts.size() - 2] == first && parts.back() == "plugin";
}

// Copies one part of the archive (`path`, unpacked under the working directory) into root + base + "/plugin/".
utils::Result<void> InstallPart(const runtime::Facilities& env_, const std::string& path, const std::string& base) {
    const std::vector<std::string> parts = Split(path, '/');
    // The plug-in name is the third part from the end, so shorter paths have none:
    // ".../demo/server/plugin" yields "demo".
    if (parts.size() < 3) return Fail("arr");
    const std::string name = parts[parts.size() - 3];
    const std::string root = env_.Config()->autocode.root;
    const std::string to = root + base + "/plugin/";
    std::error_code ec;
    // symlink_status looks at the entry itself, so even a link whose target is gone counts as an
    // existing plug-in.
    if (fs::exists(fs::symlink_status(to + name, ec))) {
        env_.Log().Error("autoPath 已存在同名插件，请自行手动安装", {{"to", to}});
        return Fail(base + "已存在同名插件，请自行手动安装");
    }
    return utils::CopyTree(path, to);
}

using model::system::request::AutoPlugInfo;
using model::system::request::AutoPlugReq;

// The empty test must come first because name[0] is read next. The casts matter too: isalpha and
// isalnum are undefined for negative values, which bytes of non-ASCII text can be where char is
// signed.
bool Identifier(const std::string& name) {
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
}

// A member type: names, "::", template brackets, commas and blanks, as in "std::vector<std::string>".
bool TypeName(const std::string& type) {
    // A leading colon is let through for fully qualified names such as "::ns::T". "int*" is
    // refused for its asterisk and "3d" for its leading digit.
    if (type.empty() || !(std::isalpha(static_cast<unsigned char>(type[0])) || type[0] == '_' || type[0] == ':'))
        return false;
    return std::all_of(type.begin(), type.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == ':' || ch == '<' || ch == '>' ||
               ch == ',' || ch == ' ';
    });
}

// The names become folders, namespaces, class names and members of the generated code; the types and comments
// are written into it as they are.
utils::Result<void> CheckNames(const AutoPlugReq& r) {
    // Stops at the first bad value and puts it into the message. CreatePlug filters the three
    // lists beforehand, so rows that are not Effective() cannot fail a request here.
    if (!Identifier(r.PlugName)) return Fail("plugName 不合法: " + r.PlugName);
    if (!Identifier(r.RouterGroup)) return Fail("routerGroup 不合法: " + r.RouterGroup);
    for (const auto* list : {&r.Global, &r.Request, &r.Response}) {
        for (const AutoPlugInfo& info : *list) {
            if (!Identifier(info.Key)) return Fail("key 不合法: " + info.Key);
            if (!TypeName(info.Type)) return Fail("type 不合法: " + info.Type);
            // A line break could end a one-line comment in the generated code and leave the rest
            // of the description standing as code.
            if (info.Desc.find_first_of("\r\n") != std::string::npos) return Fail("desc 不合法: " + info.Desc);
        }
    }
    return {};
}

std::vector<AutoPlugInfo> EffectiveOnly(const std::vector<AutoPlugInfo>& list) {
    std::vector<AutoPlugInfo> out;
    for (const AutoPlugInfo& info : list) {
        if (info.Effective()) out.push_back(info);
    }
    return out;
}

// Works on the text alone: "a//b/./c" becomes "a/b/c", without touching the disk or resolving
// links.
std::string Clean(const std::string& path) { return fs::path(path).lexically_normal().string(); }

}  // namespace

// The request is taken by value because it is completed here and then serves as the template data.
// Nothing is rolled back: files written before a failure stay, and a later call with the same name
// is refused while the folder exists.
utils::Result<void> AutoCodePluginService::CreatePlug(AutoPlugReq request) {
    std::string snake = request.PlugName;
    // Only lowers the letters and inserts no underscores: "MyPlug" becomes "myplug".
    std::transform(snake.begin(), snake.end(), snake.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    request.Snake = snake;
    request.NeedModel = request.HasRequest || request.HasResponse;
    request.Global = EffectiveOnly(request.Global);
    request.Request = EffectiveOnly(request.Request);
    request.Response = EffectiveOnly(request.Response);
    // Runs before the name is used in any path, and before CommentText rewrites the descriptions,
    // so the line-break rule judges them as they were sent.
    if (auto ok = CheckNames(request); !ok) return ok.error();
    for (auto* list : {&request.Global, &request.Request, &request.Response}) {
        for (AutoPlugInfo& info : *list) info.Desc = ::service::system::autocode::CommentText(info.Desc);
    }

    // Relative to the process's working directory. Its length is also used below to cut the prefix
    // off each template path.
    const std::string base = "resource/plug_template";
    std::vector<std::string> templates;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".tpl") templates.push_back(it->path().string());
    }
    // Directory iteration has no defined order; sorting makes the order of writes, and the
    // template that fails first, the same on each run.
    std::sort(templates.begin(), templates.end());

    std::unique_lock<service::Lock> lock(generation_lock_);
    const auto& autocode = env_.Config()->autocode;
    const std::string server_root = autocode.root + autocode.server;
    // A scaffold never writes over a plug-in that is there (the built-in mail plug-in included).
    const std::string folder = Clean(server_root + ::service::system::autocode::Fill(autocode.server_plug, snake));
    if (fs::exists(fs::symlink_status(folder, ec))) {
        return utils::Refusal(utils::ErrorKind::kConflict, "已存在同名插件: " + snake + "，未写入任何文件");
    }
    // Going through the request's JSON text gives the templates the field names of that JSON. It
    // is built once, after the last change to the request, and shared by all templates.
    const nlohmann::json data = nlohmann::json::parse(binding::ToJsonText(request));
    for (const std::string& tpl : templates) {
        std::ifstream in(tpl, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string error;
        // Rendered completely in memory before the output is opened, so a template that fails
        // leaves no half-written file of its own.
        std::optional<std::string> rendered = text::RenderVerbatim(text.str(), data, &error);
        if (!rendered) {
            env_.Log().Error("parse err", {{"tpl", tpl}, {"error", error}});
            return Fail(error);
        }
        // parts[2] is the first element below the template folder. For
        // "resource/plug_template/model/a.h.tpl" it is "model" and becomes a folder; for
        // "resource/plug_template/a.h.tpl" it is the file itself, recognised by the "tpl" in its
        // name.
        const std::vector<std::string> parts = Split(tpl, '/');
        if (parts.size() > 2 && parts[2].find("tpl") == std::string::npos) {
            const std::string dir =
                Clean(server_root + ::service::system::autocode::Fill(autocode.server_plug, snake + "/" + parts[2]));
            fs::create_directories(dir, ec);
        }
        // "resource/plug_template/model/a.h.tpl" leaves "/model/a.h". The leading slash doubles
        // the one added below, and Clean folds the two into one.
        std::string rel = tpl.substr(base.size());
        rel.resize(rel.size() - 4);  // ".tpl"
        const std::string output =
            Clean(server_root + ::service::system::autocode::Fill(autocode.server_plug, snake + "/" + rel));
        // Templates in nested folders (model/request/…) need their folder too.
        fs::create_directories(fs::path(output).parent_path(), ec);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Copied before logging, since later calls may change errno or the buffer strerror
            // returns.
            const std::string why = std::strerror(errno);
            env_.Log().Error("open file", {{"tpl", tpl}, {"error", why}, {"plug", binding::ToJsonText(request)}});
            return Fail(why);
        }
        std::size_t done = 0;
        // write may take fewer bytes than offered: if 4096 of 10000 are taken, the next round
        // offers the remaining 5904. An interrupted call is repeated; any other error leaves
        // `done` short, which is reported after the descriptor is closed.
        while (done < rendered->size()) {
            const ssize_t n = ::write(fd, rendered->data() + done, rendered->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (done < rendered->size()) {
            env_.Log().Error("exec err",
                                {{"tpl", tpl}, {"error", "write " + output}, {"plug", binding::ToJsonText(request)}});
            return Fail("write " + output);
        }
    }
    return {};
}

utils::Result<InstalledPlugin> AutoCodePluginService::InstallPlugin(const std::string& upload,
                                                                    const std::string& filename) {
    std::unique_lock<service::Lock> lock(generation_lock_);
    // Declared after the lock and therefore destroyed before it: the working directory is gone
    // before another installation can enter and use the same path.
    WorkDirCleanup cleanup;
    const std::string work(kPlugWorkDir);
    if (auto made = utils::CreateDir({work}, env_.Log()); !made) return made.error();
    // The archive is read where the upload left it: the sent file name never becomes a path, and no entry can
    // overwrite the archive while it is read.
    (void)filename;
    auto unpacked = utils::Unzip(upload, work);
    if (!unpacked) return unpacked.error();

    std::vector<std::string> paths;
    for (const std::string& p : *unpacked) {
        // macOS archivers add these entries. Under "__MACOSX" they can mirror the real folders, so
        // a mirrored "server/plugin" could be taken for the part to install.
        if (p.find(".DS_Store") != std::string::npos || p.find("__MACOSX") != std::string::npos) continue;
        paths.push_back(p);
    }
    InstalledPlugin found;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // The positions count in the filtered list, not in what Unzip returned. The search does
        // not stop at a hit, so the last match wins.
        if (EndsWithPart(paths[i], "server")) found.server = static_cast<int>(i);
        if (EndsWithPart(paths[i], "web")) found.web = static_cast<int>(i);
    }
    if (found.server == -1 && found.web == -1) {
        env_.Log().Error("非标准插件，请按照文档自动迁移使用");
        return Fail("非标准插件，请按照文档自动迁移使用");
    }
    const auto& autocode = env_.Config()->autocode;
    // One part is enough. The web part goes first and stays in place if the server part is refused
    // afterwards.
    if (found.web != -1) {
        if (auto ok = InstallPart(env_, paths[static_cast<std::size_t>(found.web)], autocode.web); !ok) return ok.error();
    }
    if (found.server != -1) {
        if (auto ok = InstallPart(env_, paths[static_cast<std::size_t>(found.server)], autocode.server); !ok) {
            return ok.error();
        }
    }
    return found;
}

}  // namespace service::system
