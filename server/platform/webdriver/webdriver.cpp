/*
 * Launches a driver process, polls its status endpoint until it is ready, and sends WebDriver
 * commands to it over loopback HTTP. A Session is built on the hub URL of a running DriverService,
 * which should outlive it because the session's destructor still sends a DELETE. Session commands
 * go through Call, and ValueOf turns transport failures, non-JSON answers and driver errors into
 * Error.
 */
#include "platform/webdriver/webdriver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/net/http_client.h"

extern char** environ;

namespace webdriver {

namespace {

using namespace std::chrono_literals;

net::HttpOptions Limits(std::chrono::milliseconds timeout) {
    net::HttpOptions o;
    o.max_body_bytes = 64 * 1024 * 1024;  // a page source can be large
    o.connect_timeout = 2s;
    o.timeout = timeout;
    return o;
}

// The "value" of a driver's answer; a W3C error answer becomes an Error with its message.
nlohmann::json ValueOf(const net::HttpResult& r, const std::string& what) {
    if (!r) throw Error(what + ": " + r.error().message);
    // With exceptions switched off, a parse failure yields a discarded value, reported below as an
    // Error like the other failures.
    nlohmann::json body = nlohmann::json::parse(r->body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw Error(what + ": the driver answered no JSON");
    nlohmann::json value = body.value("value", nlohmann::json());
    if (r->status >= 400 || (value.is_object() && value.contains("error"))) {
        // Prefers the driver's "message", then its "error" code; if both are missing, the HTTP
        // status is reported.
        std::string message = value.is_object() ? value.value("message", value.value("error", std::string())) : "";
        throw Error(what + ": " + (message.empty() ? "status " + std::to_string(r->status) : message));
    }
    return value;
}

}  // namespace

DriverService::DriverService(const std::string& executable, int port)
    : url_("http://127.0.0.1:" + std::to_string(port) + "/wd/hub") {
    std::vector<std::string> args = {executable, "--port=" + std::to_string(port), "--url-base=/wd/hub",
                                     "--allowed-ips=127.0.0.1"};
    std::vector<char*> argv;
    // These pointers refer to the strings inside `args`, which must stay unchanged until
    // posix_spawn has returned. The list ends with a null pointer, as exec requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Listening sockets and database connections stay with the server.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    int rc = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so `rc` and not errno goes to strerror.
    if (rc != 0) {
        pid_ = -1;
        throw Error("cannot start " + executable + ": " + std::strerror(rc));
    }

    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has just reaped the child, so its number may be reused; -1 keeps Stop from
            // signalling an unrelated process.
            pid_ = -1;
            throw Error(executable + " ended at start (port " + std::to_string(port) + " taken?)");
        }
        net::HttpResult r = net::Send({"GET", url_ + "/status", {}, ""}, Limits(1s));
        if (r && r->status == 200) {
            nlohmann::json body = nlohmann::json::parse(r->body, nullptr, false);
            if (!body.is_discarded() && body.is_object() && body["value"].value("ready", false)) return;
        }
        std::this_thread::sleep_for(50ms);
    }
    // A constructor that throws gets no destructor call, so the child has to be stopped here.
    Stop();
    throw Error(executable + " did not become ready on port " + std::to_string(port));
}

DriverService::~DriverService() { Stop(); }

void DriverService::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Allows 100 * 20 ms, about 2 s, for a orderly exit before SIGKILL. The blocking waitpid after
    // that reaps the child so no zombie remains.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

Session::Session(const std::string& hub_url, const std::string& capabilities_json) : hub_(hub_url) {
    net::HttpResult r =
        net::Send({"POST", hub_ + "/session", {{"Content-Type", "application/json"}}, capabilities_json}, Limits(60s));
    nlohmann::json value = ValueOf(r, "new session");
    id_ = value.is_object() ? value.value("sessionId", std::string()) : std::string();
    if (id_.empty()) throw Error("new session: the driver gave no session id");
}

Session::~Session() {
    // Without an id there is no session to close. The result of the DELETE is dropped, since a
    // destructor has no caller to report to.
    if (id_.empty()) return;
    (void)net::Send({"DELETE", hub_ + "/session/" + id_, {}, ""}, Limits(20s));
}

std::string Session::Call(const std::string& method, const std::string& path, const std::string& body) {
    net::Headers headers;
    if (method != "GET") headers.push_back({"Content-Type", "application/json"});
    net::HttpResult r = net::Send({method, hub_ + "/session/" + id_ + path, headers, body}, Limits(60s));
    return ValueOf(r, method + " " + path).dump();
}

void Session::Navigate(const std::string& url) { Call("POST", "/url", nlohmann::json{{"url", url}}.dump()); }

std::string Session::ExecuteScript(const std::string& script) {
    // The protocol requires "args" even when the script takes none, hence the empty array.
    return Call("POST", "/execute/sync", nlohmann::json{{"script", script}, {"args", nlohmann::json::array()}}.dump());
}

std::string Session::PageSource() {
    // Call returns JSON text, in which the page is a quoted and escaped string; parsing it again
    // restores the plain source.
    nlohmann::json value = nlohmann::json::parse(Call("GET", "/source", ""));
    return value.is_string() ? value.get<std::string>() : std::string();
}

}  // namespace webdriver
