/*
 * Runs the real server binary in a temporary directory, sends it SIGTERM, SIGINT or SIGHUP at
 * chosen moments, and judges the outcome by exit status, printed lines and answers to HTTP
 * requests. Client threads run libcurl transfers while the test thread watches their atomic
 * counters to time the signal; other results they leave behind are read after the join or under a
 * mutex. One case traces the server with ptrace instead, to place the signal exactly at the return
 * of listen(). The tests go from stopping, through handing the listener to a successor process, to
 * a successor that refuses to start.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>

#include "integration/server/server_fixture.h"
#include "platform/http/server.h"

namespace {

using srvtest::Output;
using srvtest::ServerDir;
using namespace std::chrono_literals;

// A reproducible byte stream, so a downloaded copy can be checked without keeping the original in memory.
struct Pattern {
    // Must not be zero: the shifts and XORs in Next() would then give zero for ever.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // A 64-bit xorshift step. Its output depends on the state alone, so the same seed repeats the
    // same stream on every run.
    std::uint64_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// A running hash fed byte by byte, so the result does not depend on how the data is cut up: the 1
// MiB blocks of the writer and the odd-sized pieces libcurl delivers give the same value for the
// same bytes.
struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void Add(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            // The cast keeps bytes of 0x80 and above from being sign-extended and flipping the
            // upper 56 bits.
            h ^= static_cast<unsigned char>(p[i]);
            h *= 1099511628211ull;
        }
    }
};

// Writes `bytes` of the pattern to `file` and returns their hash.
std::uint64_t WritePatternFile(const std::filesystem::path& file, std::size_t bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    Pattern p;
    Fnv fnv;
    std::vector<char> chunk(1 << 20);
    // Whole 1 MiB blocks are written, so `bytes` has to be a multiple of 1 MiB for the file to
    // have exactly that size; 64 MiB takes 64 rounds.
    for (std::size_t done = 0; done < bytes; done += chunk.size()) {
        for (std::size_t i = 0; i < chunk.size(); i += 8) {
            std::uint64_t v = p.Next();
            std::memcpy(chunk.data() + i, &v, 8);
        }
        fnv.Add(chunk.data(), chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    return fnv.h;
}

// Shared between the transfer thread and the test thread. Only `received` may be read while the
// transfer runs; the hash, status and result code are plain fields and are valid to read after the
// join.
struct Download {
    std::atomic<std::size_t> received{0};
    Fnv fnv;
    long status = 0;
    CURLcode rc = CURLE_OK;
};

std::size_t OnBody(char* p, std::size_t size, std::size_t n, void* user) {
    auto* d = static_cast<Download*>(user);
    d->fnv.Add(p, size * n);
    d->received += size * n;
    // libcurl takes any count other than the one it offered as a write error and aborts the
    // transfer.
    return size * n;
}

// Blocks until the transfer ends, so callers that want to act in the middle run it on a thread of
// its own. The speed limit is what makes the download slow.
void RunDownload(const std::string& url, curl_off_t bytes_per_second, Download& d) {
    CURL* c = curl_easy_init();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which is not safe in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 60000L);
    curl_easy_setopt(c, CURLOPT_MAX_RECV_SPEED_LARGE, bytes_per_second);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &d);
    d.rc = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &d.status);
    curl_easy_cleanup(c);
}

TEST(Signals, TerminateDrainsASlowDownloadAndRefusesNewConnections) {
    // 64 MiB at 16 MiB/s takes about 4 s. The signal goes out after 8 MiB, at roughly 0.5 s, which
    // leaves some 3.5 s of draining to observe.
    constexpr std::size_t kSize = 64u << 20;
    ServerDir dir;
    const std::uint64_t expected = WritePatternFile(dir.path() / "uploads/file/big.bin", kSize);
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);

    Download d;
    std::thread client([&] { RunDownload(dir.Url("/uploads/file/big.bin"), 16 << 20, d); });
    // Signal once the transfer is well under way but far from done.
    for (int i = 0; i < 1000 && d.received < (8u << 20); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(d.received.load(), 8u << 20) << "download did not start" << Output(*child);
    ASSERT_LT(d.received.load(), kSize / 2) << "download too fast for the test to mean anything";
    child->Signal(SIGTERM);

    // Once the signal is taken, the listener is closed: a new connection is refused while the old one drains.
    ASSERT_TRUE(child->WaitFor("SIGTERM", 10s, true)) << Output(*child);
    // Only ECONNREFUSED counts as a closed listener; another connect error keeps the loop trying,
    // for about 2 s at most.
    int err = 0;
    bool refused = false;
    for (int i = 0; i < 200 && !refused; ++i) {
        if (!srvtest::Connectable(dir.port(), &err) && err == ECONNREFUSED)
            refused = true;
        else
            std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(refused) << "new connection not refused after SIGTERM; last errno " << err;
    // Checked before the join: together with the refusal it shows that the listener closed while
    // the old transfer was still in progress, not after it.
    EXPECT_LT(d.received.load(), kSize) << "the download should still be running";
    EXPECT_TRUE(child->Running()) << "exited before the download finished" << Output(*child);

    client.join();
    EXPECT_EQ(d.rc, CURLE_OK) << curl_easy_strerror(d.rc);
    EXPECT_EQ(d.status, 200);
    EXPECT_EQ(d.received.load(), kSize);
    // Size and status alone would miss corrupted content, so the hash of what arrived is compared
    // with the hash taken while writing the file.
    EXPECT_EQ(d.fnv.h, expected) << "downloaded bytes differ from the file";
    EXPECT_EQ(child->Wait(30s), 0) << Output(*child);
}

// A stop signal that arrives as soon as the port accepts connections must still stop the server gracefully: a
// supervisor or deploy script that sees the port open may send it at any moment from then on.
TEST(Signals, StopSignalOnceThePortAcceptsIsGraceful) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            SCOPED_TRACE(std::string(strsignal(sig)) + ", attempt " + std::to_string(attempt));
            ServerDir dir;
            auto child = dir.Start();
            bool open = false;
            // Polls without sleeping, so that the signal follows the first accepted connection as
            // closely as possible. It gives up early if the process ends.
            for (auto deadline = std::chrono::steady_clock::now() + 15s;
                 !open && std::chrono::steady_clock::now() < deadline && child->Running();)
                open = srvtest::Connectable(dir.port());
            ASSERT_TRUE(open) << "exit status " << child->Wait(0ms) << Output(*child);
            child->Signal(sig);
            if (sig == SIGHUP) {
                // The process must survive the hang-up and keep the port answered.
                auto a = srvtest::Get(dir.Url("/uploads/file/x.txt"));
                EXPECT_EQ(a.status, 200) << a.error << Output(*child);
                // After a hang-up the original process may already have left the port to its
                // successor, so a finished process is accepted too, provided it exited with 0.
                EXPECT_TRUE(child->Running() || child->Wait(0ms) == 0) << Output(*child);
            } else {
                EXPECT_EQ(child->Wait(15s), 0) << Output(*child);
            }
        }
    }
}

// The server started under ptrace, stopped as its listen() call returns, and sent `sig` right there: the earliest
// moment a client can see the port accept. The stop must be graceful (exit status 0), never the default action.
// Deterministic where a connect loop only races the window.
int StatusAfterSignalAtListen(const ServerDir& dir, int sig, std::string& why) {
    // Resolved before the fork because the first call copies the binary and may wait for it to
    // settle; the child then has only system calls to make before exec.
    const std::string binary = srvtest::ServerBinary();
    const std::string out = (dir.path() / "ptrace-output.txt").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execl(binary.c_str(), binary.c_str(), "-c", "config.yaml", static_cast<char*>(nullptr));
        ::_exit(121);
    }
    // After PTRACE_TRACEME a successful exec stops the child with SIGTRAP. A failed chdir or exec
    // shows up here as an exit (120 or 121) instead of a stop.
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        why = "no stop at exec";
        return -1;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool signalled = false;
    // Needed because the exit record of a system call does not carry its number. Only the main
    // thread is traced, so the listen() call has to be made there.
    bool in_listen = false;  // the last syscall entered was listen()
    while (!signalled) {
        if (::ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0 || ::waitpid(pid, &status, 0) != pid) {
            why = "lost the traced process";
            return -1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            why = "ended before listening";
            // The shell's convention for death by signal: SIGTERM, number 15, gives 143, which
            // cannot be mistaken for a clean exit.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 on system call stops, which tells them apart from an
        // ordinary SIGTRAP.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;  // another thread's start or a signal: not ours
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) continue;
        if (info.op == PTRACE_SYSCALL_INFO_ENTRY) in_listen = info.entry.nr == SYS_listen;
        if (info.op == PTRACE_SYSCALL_INFO_EXIT && in_listen) {
            ::kill(pid, sig);
            // The traced thread is still stopped here, so the signal is pending before it runs any
            // code after listen(); the detach then lets it go on.
            signalled = true;
        }
    }
    ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    // Detaching ends the tracing but not the parent relation, so waitpid still collects the exit
    // status. Polling with WNOHANG bounds the wait; a process that outlasts it is killed and
    // reaped.
    for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    why = "still running 20 s after the signal";
    return -1;
}

TEST(Signals, StopSignalTheMomentListenReturnsIsGraceful) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        ServerDir dir;
        std::string why;
        EXPECT_EQ(StatusAfterSignalAtListen(dir, sig, why), 0)
            << why << "\n" << srvtest::ReadText(dir.path() / "ptrace-output.txt");
    }
}

// A client loop that counts answers; `reuse` keeps one handle (keep-alive), otherwise each request is a new connection.
struct Loop {
    std::atomic<int> ok{0};
    std::atomic<int> failed{0};
    // Guards `failures`, which the client thread appends to and Failures() copies out. The
    // counters are atomic and need no lock.
    std::mutex mu;
    std::vector<std::string> failures;

    // `stop` is looked at between requests only, so a request in progress is finished and counted
    // before the thread ends; joining can take up to the 10 s request limit.
    void Run(const std::string& url, bool reuse, const std::atomic<bool>& stop) {
        CURL* shared = reuse ? curl_easy_init() : nullptr;
        while (!stop) {
            CURL* c = reuse ? shared : curl_easy_init();
            std::string body;
            curl_easy_setopt(c, CURLOPT_URL, url.c_str());
            curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 10000L);
            if (!reuse) curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
            curl_easy_setopt(
                c, CURLOPT_WRITEFUNCTION, +[](char* p, std::size_t s, std::size_t n, void* u) {
                    static_cast<std::string*>(u)->append(p, s * n);
                    return s * n;
                });
            // Set again for each request, even on the shared handle, because `body` is a new
            // object in each round.
            curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
            CURLcode rc = curl_easy_perform(c);
            long status = 0;
            curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
            if (!reuse) curl_easy_cleanup(c);
            if (rc == CURLE_OK && status == 200 && body == "<p>form page</p>\n") {
                ++ok;
            } else {
                ++failed;
                std::lock_guard lock(mu);
                // Keeps the first ten messages to bound the output; `failed` still counts them
                // all.
                if (failures.size() < 10)
                    failures.push_back(std::string(curl_easy_strerror(rc)) + " status " + std::to_string(status));
            }
        }
        if (shared) curl_easy_cleanup(shared);
    }
    std::string Failures() {
        std::lock_guard lock(mu);
        std::string s;
        for (const auto& f : failures) s += f + "\n";
        return s;
    }
};

TEST(Signals, HangUpHandsTheListenerToASuccessorWithoutLosingRequests) {
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    const std::string address = "address->:" + std::to_string(dir.port());

    std::atomic<bool> stop{false};
    Loop keep_alive, fresh;
    const std::string url = dir.Url("/form-generator/a.html");
    std::thread t1([&] { keep_alive.Run(url, true, stop); });
    std::thread t2([&] { fresh.Run(url, false, stop); });
    const auto started = std::chrono::steady_clock::now();

    std::this_thread::sleep_for(1s);
    // A baseline from the first second, which shows that the clients were being answered before
    // the hang-up.
    const int before = keep_alive.ok + fresh.ok;
    child->Signal(SIGHUP);
    bool successor = false;
    for (int i = 0; i < 1500 && !successor; ++i) {
        // The successor inherits standard output, so its announcement lands in the same capture:
        // the second line with this address is the successor's.
        successor = srvtest::Count(child->Stdout(), address) >= 2;
        if (!successor) std::this_thread::sleep_for(10ms);
    }
    // -2 marks that no successor appeared, in which case waiting for the old process is skipped.
    const int old_status = successor ? child->Wait(30s) : -2;
    const int after_old_exit = keep_alive.ok + fresh.ok;
    std::this_thread::sleep_until(started + 5s);
    const int last_ok = keep_alive.ok + fresh.ok;
    // Both clients are joined before the assertions, since a failed ASSERT returns from the test
    // and destroying a joinable std::thread terminates the program.
    stop = true;
    t1.join();
    t2.join();

    ASSERT_TRUE(successor) << "no second announcement on the inherited stdout" << Output(*child);
    EXPECT_EQ(old_status, 0) << "the old process should drain and exit 0" << Output(*child);
    EXPECT_EQ(keep_alive.failed, 0) << keep_alive.Failures() << Output(*child);
    EXPECT_EQ(fresh.failed, 0) << fresh.Failures() << Output(*child);
    EXPECT_GT(before, 0);
    EXPECT_GT(last_ok, after_old_exit) << "nothing answered after the old process exited";
    // One line from each process: the successor was started with the -c argument as well.
    EXPECT_EQ(srvtest::Count(child->Stdout(), "您正在使用命令行的-c参数传递的值"), 2u) << Output(*child);

    // The successor alone answers now.
    auto a = srvtest::Get(url);
    EXPECT_EQ(a.status, 200) << a.error;
}

}  // namespace

namespace {

TEST(Signals, ASuccessorThatCannotUseTheFileLeavesTheOldProcessServing) {
    ServerDir dir;
    auto child = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*child)) << Output(*child);
    const std::string url = dir.Url("/form-generator/a.html");

    // The running process refuses the edit; the successor started by the hang-up must refuse to start with it.
    dir.WriteConfig({{"system.addr", srvtest::Q("not-a-port")}});
    // Waiting for the refusal first makes sure the bad file is in place before the hang-up starts
    // a successor that reads it.
    ASSERT_TRUE(child->WaitFor("config file change refused", 15s)) << Output(*child);
    child->Signal(SIGHUP);
    ASSERT_TRUE(child->WaitFor("ended before serving (exit status 1); still serving", 30s, true)) << Output(*child);
    // The error output has to name the offending key.
    EXPECT_NE(child->Stderr().find("system.addr"), std::string::npos) << Output(*child);

    EXPECT_TRUE(child->Running()) << Output(*child);
    auto answer = srvtest::Get(url);
    EXPECT_EQ(answer.status, 200) << answer.error << Output(*child);
    EXPECT_EQ(srvtest::Count(child->Stdout(), "address->"), 1u) << "nobody else announced" << Output(*child);

    // A failed handover must also leave the old process able to stop gracefully.
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(30s), 0) << Output(*child);
}

}  // namespace
