#pragma once
// Starts the Node.js test peers of tests/peers on free loopback ports. A missing node binary or missing npm
// packages fail the test (run scripts/npm-test-tools); they never skip it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace peers {

inline std::filesystem::path PeersDir() { return std::filesystem::path(SOURCE_DIR) / "tests" / "peers"; }

// The node binary on PATH, or a failure that says what is missing.
inline std::string NodeBinary() {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / "node";
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    throw std::runtime_error("node is not installed: the cloud peers need Node.js 18 or later");
}

inline void RequirePackages() {
    for (const char* pkg :
         {"@smithy/signature-v4", "@smithy/protocol-http", "@aws-crypto/sha256-js", "@alicloud/pop-core"}) {
        if (!std::filesystem::exists(PeersDir() / "node_modules" / pkg / "package.json")) {
            throw std::runtime_error(std::string("npm package ") + pkg +
                                     " is missing under tests/peers: run scripts/npm-test-tools");
        }
    }
}

// Sets environment variables for one test and puts the previous values back.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
    void Set(const std::string& name, const std::string& value) {
        Save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void Unset(const std::string& name) {
        Save(name);
        unsetenv(name.c_str());
    }

private:
    void Save(const std::string& name) {
        const char* v = std::getenv(name.c_str());
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// One running peer; stopped when destroyed.
class Peer {
public:
    Peer(const std::string& script, const std::vector<std::string>& args) {
        RequirePackages();
        std::vector<std::string> argv = {(PeersDir() / script).string()};
        argv.insert(argv.end(), args.begin(), args.end());
        child_ = std::make_unique<testsupport::Child>(NodeBinary(), argv, PeersDir());
        if (!child_->WaitFor("listening on port ", std::chrono::seconds(20))) {
            throw std::runtime_error(script + " did not start: " + child_->Stderr());
        }
        std::smatch m;
        std::string out = child_->Stdout();
        // Wait for the whole line: the number may still be arriving.
        for (int i = 0; i < 100 && !std::regex_search(out, m, std::regex("listening on port (\\d+)\\n")); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            out = child_->Stdout();
        }
        if (m.empty()) throw std::runtime_error(script + " printed no port");
        port_ = std::stoi(m[1]);
    }

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Stderr() const { return child_->Stderr(); }

    // A control call; the answer body, failing the test on any status but 200.
    std::string Control(const std::string& method, const std::string& path, const std::string& body = "") const {
        testsupport::HttpRequest r;
        r.method = method;
        r.url = url() + path;
        r.body = body;
        if (!body.empty()) r.headers = {"Content-Type: application/json"};
        testsupport::HttpAnswer a = testsupport::Http(r);
        if (a.status != 200) throw std::runtime_error("peer control " + path + " failed: " + a.error + a.body);
        return a.body;
    }

private:
    std::unique_ptr<testsupport::Child> child_;
    int port_ = 0;
};

}  // namespace peers
