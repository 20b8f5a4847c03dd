#pragma once
// Test support: start the real server binary in a temporary working directory, watch its output, send signals,
// and talk HTTP to it with libcurl.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A scratch directory removed at destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    void Write(const std::string& rel, const std::string& content) const;

private:
    std::filesystem::path path_;
};

// A child process with stdout and stderr captured into memory by reader threads.
class Child {
public:
    Child(const std::string& binary, const std::vector<std::string>& args, const std::filesystem::path& cwd,
          const std::map<std::string, std::string>& extra_env = {});
    ~Child();  // kills the process group if still running

    pid_t pid() const { return pid_; }
    std::string Stdout() const;
    std::string Stderr() const;
    // Waits until `needle` appears in stdout (or stderr when `in_stderr`); false on timeout or exit.
    bool WaitFor(const std::string& needle, std::chrono::milliseconds timeout, bool in_stderr = false) const;
    // Waits for exit; returns the exit status (or 128+signal), or -1 on timeout.
    int Wait(std::chrono::milliseconds timeout);
    bool Running();
    void Signal(int sig) const;

private:
    void Reader(int fd, std::string* sink);

    pid_t pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    mutable std::mutex mu_;
    std::string out_, err_;
    int streams_closed_ = 0;  // readers that reached end of file
    std::thread out_thread_, err_thread_;
};

struct HttpAnswer {
    long status = 0;         // 0 when the request failed at the transport level
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string error;       // transport error text
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    bool follow = false;
    long timeout_ms = 10000;
    long max_recv_speed = 0;  // bytes per second; 0: unlimited
};

HttpAnswer Http(const HttpRequest& request);

// A TCP port that was free a moment ago on 127.0.0.1.
int FreePort();

// Environment variable or a test failure naming it.
std::string RequireEnv(const char* name);

}  // namespace testsupport
