/*
 * Starts programs for tests, each in a process group of its own, and sends single HTTP requests
 * with libcurl. The Child constructor forks, records the group in a process-wide set and starts
 * two reader threads, which append the output to strings guarded by the object's mutex. WaitFor,
 * Stdout and Stderr read those strings, while Wait reaps the process once and keeps its status for
 * Running and the destructor. The set is shared by all children, so that an exit handler can kill
 * the groups still listed.
 */
#include "support/process.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <mutex>
#include <set>
#include <stdexcept>

namespace testsupport {

namespace {
// Process groups of children still alive. Whatever way the test program ends normally (a child object leaked on
// purpose, a failed assertion, exit()), the groups are killed: no server or peer outlives its test program.
std::mutex g_live_mu;
// Allocated once and never destroyed, so the exit handler can still read it whatever the order of
// static destruction. Callers hold g_live_mu.
std::set<pid_t>& LiveGroups() {
    static auto* groups = new std::set<pid_t>;
    return *groups;
}
void KillLiveGroups() {
    std::lock_guard lock(g_live_mu);
    for (pid_t g : LiveGroups()) kill(-g, SIGKILL);
}
// The function-local static registers the exit handler once, when the first child is tracked.
void TrackGroup(pid_t g) {
    static const bool registered = [] { return std::atexit(KillLiveGroups) == 0; }();
    (void)registered;
    std::lock_guard lock(g_live_mu);
    LiveGroups().insert(g);
}
// Called after the leader is reaped: from then on the system may reuse the number, and the exit
// handler would signal an unrelated group.
void ForgetGroup(pid_t g) {
    std::lock_guard lock(g_live_mu);
    LiveGroups().erase(g);
}
}  // namespace

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "srvtest.XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& rel, const std::string& content) const {
    auto p = path_ / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << content;
}

Child::Child(const std::string& binary, const std::vector<std::string>& args, const std::filesystem::path& cwd,
             const std::map<std::string, std::string>& extra_env) {
    int out[2], err[2];
    // Close-on-exec keeps these descriptors out of other programs the test starts; an inherited
    // write end would delay end of file for the readers. The dup2 copies on 1 and 2 lack the flag
    // and survive execv.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A test program that dies of a signal runs no exit handler: the child then dies with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may die between fork and prctl, and then no death signal would come; a
        // changed parent id reveals it.
        if (getppid() != parent) _exit(127);
        setpgid(0, 0);  // own group: the test can stop a restarted successor too
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        for (const auto& [k, v] : extra_env) setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        // _exit skips the exit handlers copied by fork, among them KillLiveGroups, which would
        // kill the test's other children. A failed chdir or execv thus shows as status 127.
        _exit(127);
    }
    setpgid(pid_, pid_);  // also here: the group must exist before anyone signals it
    TrackGroup(pid_);
    // While the parent holds a write end, the readers can't see end of file.
    close(out[1]);
    close(err[1]);
    out_thread_ = std::thread([this, fd = out[0]] { Reader(fd, &out_); });
    err_thread_ = std::thread([this, fd = err[0]] { Reader(fd, &err_); });
}

// Runs on a reader thread and owns `fd`. The lock is taken only after read returns, so a silent
// child doesn't block Stdout or WaitFor.
void Child::Reader(int fd, std::string* sink) {
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mu_);
        sink->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    std::lock_guard lock(mu_);
    ++streams_closed_;
}

Child::~Child() {
    if (pid_ > 0) {
        // The negative id addresses the whole group, even when the leader is already reaped,
        // because a successor may still run in it.
        kill(-pid_, SIGKILL);
        if (!reaped_) waitpid(pid_, nullptr, 0);
        ForgetGroup(pid_);
    }
    // Successors in the group hold the pipes open; the group kill above closes them.
    if (out_thread_.joinable()) out_thread_.join();
    if (err_thread_.joinable()) err_thread_.join();
}

std::string Child::Stdout() const {
    std::lock_guard lock(mu_);
    return out_;
}

std::string Child::Stderr() const {
    std::lock_guard lock(mu_);
    return err_;
}

// Searches all output captured so far every 20 ms, so text printed before the call counts too. A
// zero timeout returns false without searching.
bool Child::WaitFor(const std::string& needle, std::chrono::milliseconds timeout, bool in_stderr) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mu_);
            const std::string& s = in_stderr ? err_ : out_;
            if (s.find(needle) != std::string::npos) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// waitpid yields a status only once, hence the stored copy. Exit code 3 returns 3; death by
// SIGKILL (9) returns 128 + 9 = 137. The process is checked before the deadline, so a zero timeout
// still polls once.
int Child::Wait(std::chrono::milliseconds timeout) {
    if (reaped_) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            // The readers may still hold the last output; wait for end of file on both pipes (a successor that
            // inherited them keeps them open, hence the bound).
            auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (std::chrono::steady_clock::now() < drained) {
                {
                    std::lock_guard lock(mu_);
                    if (streams_closed_ == 2) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// This can reap the child, and then includes Wait's pause for the remaining output.
bool Child::Running() { return Wait(std::chrono::milliseconds(0)) == -1; }

// Reaches the leader alone, not its group.
void Child::Signal(int sig) const { kill(pid_, sig); }

namespace {
// libcurl may deliver a body in several pieces, and treats a return value other than the size
// offered as an error.
size_t WriteBody(char* p, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(p, size * n);
    return size * n;
}
// Called per header line; the status line and the closing blank line have no colon and are
// skipped. "Content-Type: text/html\r\n" is stored as "content-type" with "text/html". A repeated
// name keeps its last value.
size_t WriteHeader(char* p, size_t size, size_t n, void* user) {
    std::string line(p, size * n);
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        std::string value = line.substr(colon + 1);
        auto b = value.find_first_not_of(" \t");
        auto e = value.find_last_not_of(" \t\r\n");
        value = b == std::string::npos ? "" : value.substr(b, e - b + 1);
        (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
    }
    return size * n;
}
struct CurlInit {
    CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
} curl_init;
}  // namespace

// An HTTP error such as 404 is an ordinary answer with its status; only a transport failure fills
// `error` and leaves the status 0.
HttpAnswer Http(const HttpRequest& request) {
    HttpAnswer answer;
    CURL* c = curl_easy_init();
    curl_slist* hdrs = nullptr;
    for (const auto& h : request.headers) hdrs = curl_slist_append(hdrs, h.c_str());
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // Otherwise libcurl would wait for the body that a HEAD answer's Content-Length announces.
    if (request.method == "HEAD") curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    if (!request.body.empty() || request.method == "POST") {
        // libcurl keeps the pointer without copying, so the body must outlive the transfer. The
        // explicit size permits zero bytes inside it.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdrs);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, request.timeout_ms);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    if (request.max_recv_speed > 0)
        curl_easy_setopt(c, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(request.max_recv_speed));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer.headers);
    CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) {
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    } else {
        answer.error = curl_easy_strerror(rc);
    }
    curl_slist_free_all(hdrs);
    curl_easy_cleanup(c);
    return answer;
}

// Binding to port 0 lets the kernel choose; getsockname reads the choice. The port is not reserved
// once the socket closes.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// An empty value counts as unset.
std::string RequireEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(std::string("environment variable ") + name +
                                 " is not set: start the services with scripts/services");
    return v;
}

}  // namespace testsupport
