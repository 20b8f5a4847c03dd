#pragma once
// Helpers of the suites that let the server work on a copy of the source tree: the copy (tracked files only), the
// autocode settings with the tree's layout, a server started in the copy's server folder (autocode.root is then
// the copy), JSON calls to it, and a build of the copy.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "integration/console_access/console_fixture.h"

namespace autocodetest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using consoletest::Reply;
using consoletest::ScratchDb;

// The tracked files of the source tree under `prefix` (all when empty), copied (no build folder, no installed
// packages). Where git cannot read the tree's repository (a worktree mounted elsewhere), every file but the build
// folders, ".git" and installed packages. The number of files copied.
inline int CopyTree(const fs::path& to, const std::string& prefix = "") {
    std::vector<std::string> args = {"-C", SOURCE_DIR, "ls-files", "-z"};
    if (!prefix.empty()) args.push_back(prefix);
    testsupport::Child git("/usr/bin/git", args, SOURCE_DIR);
    std::vector<std::string> files;
    if (git.Wait(60s) == 0) {
        const std::string listing = git.Stdout();
        std::size_t start = 0;
        while (start < listing.size()) {
            const std::size_t end = listing.find('\0', start);
            files.push_back(listing.substr(start, end - start));
            start = end + 1;
        }
    } else {
        const fs::path source(SOURCE_DIR);
        if (fs::is_regular_file(source / prefix)) files.push_back(prefix);
        auto it = fs::is_directory(source / prefix) ? fs::recursive_directory_iterator(source / prefix)
                                                    : fs::recursive_directory_iterator();
        for (; it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            const bool top = it->path().parent_path() == source;
            if (name == ".git" || (it->is_directory() && (name == "node_modules" || name == ".services" ||
                                                          (top && name.starts_with("build"))))) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file()) files.push_back(it->path().lexically_relative(source).generic_string());
        }
    }
    int copied = 0;
    for (const std::string& rel : files) {
        const fs::path from = fs::path(SOURCE_DIR) / rel;
        if (!fs::is_regular_file(from)) continue;
        fs::create_directories((to / rel).parent_path());
        fs::copy_file(from, to / rel, fs::copy_options::overwrite_existing);
        ++copied;
    }
    return copied;
}

inline std::string AutocodeSettings() {
    return "{transfer-restart: false, root: '', server: /server, server-api: /api/v1/%s, server-plug: /plugin/%s, "
           "server-initialize: /initialize, server-model: /model/%s, server-request: /model/%s/request/, "
           "server-router: /router/%s, server-service: /service/%s, web: /web/src, web-api: /api, web-form: /view, "
           "web-table: /view}";
}

// A server over `db` in the tree's server folder.
inline std::unique_ptr<testsupport::Child> StartIn(const std::string& binary, const fs::path& server_dir, int port,
                                                   const ScratchDb& db) {
    consoletest::SeedTokenUsers(db);
    std::ofstream(server_dir / "e2e.yaml")
        << srvtest::ConfigText(port, consoletest::Primary(db, {{"autocode", AutocodeSettings()}}));
    auto child = std::make_unique<testsupport::Child>(binary, std::vector<std::string>{"-c", "e2e.yaml"}, server_dir);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (child->Stdout().find("address->:" + std::to_string(port)) != std::string::npos &&
            srvtest::Connectable(port)) {
            return child;
        }
        if (!child->Running()) break;
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the server did not serve: " << child->Stdout() << child->Stderr();
    return nullptr;
}

inline Reply CallAt(int port, const std::string& method, const std::string& path, const std::string& token,
                    const std::string& body = "{}") {
    testsupport::HttpRequest r;
    r.method = method;
    r.url = "http://127.0.0.1:" + std::to_string(port) + path;
    r.body = body;
    r.timeout_ms = 60000;
    r.headers = {"Content-Type: application/json", "x-token: " + token};
    Reply out{testsupport::Http(r), {}};
    out.body = nlohmann::json::parse(out.http.body, nullptr, false);
    return out;
}

// Configures and builds the server of the copy; its exit status. Paths under the copy reach ccache relative to
// it, so a later copy at another place reuses the objects.
inline int Build(const fs::path& tree) {
    const std::map<std::string, std::string> env = {{"CCACHE_BASEDIR", tree.string()}};
    testsupport::Child configure(
        "/usr/bin/cmake",
        {"-S", tree.string(), "-B", (tree / "build").string(), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"}, tree, env);
    if (configure.Wait(std::chrono::minutes(5)) != 0) {
        ADD_FAILURE() << configure.Stdout() << configure.Stderr();
        return -1;
    }
    testsupport::Child build("/usr/bin/cmake", {"--build", (tree / "build").string(), "--target", "server", "-j", "2"},
                             tree, env);
    const int status = build.Wait(std::chrono::minutes(40));
    if (status != 0)
        ADD_FAILURE() << build.Stdout().substr(build.Stdout().size() > 20000 ? build.Stdout().size() - 20000 : 0)
                      << build.Stderr();
    return status;
}

}  // namespace autocodetest
