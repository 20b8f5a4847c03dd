#include "platform/log/stdout_writer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs `body` in a child process whose standard output is a pipe, and returns everything the child wrote there.
template <class Body>
std::string StdoutOfChild(Body body, int& status) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        body();
        std::exit(0);  // normal exit: whatever is still gathered must be written by now
    }
    ::close(fds[1]);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, &status, 0);
    return out;
}

TEST(StdoutWriter, LinesFromManyThreadsArriveWholeInTheirOrderAndNoneIsLostAtExit) {
    constexpr int kThreads = 8;
    constexpr int kLines = 5000;  // enough to pass the batch size several times
    int status = -1;
    const std::string out = StdoutOfChild(
        [] {
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([t] {
                    for (int i = 0; i < kLines; ++i)
                        logging::StdoutLine("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                            std::string(static_cast<std::size_t>(i % 50), 'x'));
                });
            for (auto& th : threads) th.join();
            logging::Stdout("last words without a flush\n");
        },
        status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::map<int, int> next;  // thread -> the line number expected next
    std::istringstream lines(out);
    std::string line;
    int total = 0;
    bool saw_last = false;
    while (std::getline(lines, line)) {
        if (line == "last words without a flush") {
            saw_last = true;
            continue;
        }
        int t = -1, i = -1;
        char tail[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %63s", &t, &i, tail) >= 2, true) << line;
        EXPECT_EQ(i, next[t]) << "thread " << t << " out of order or a line torn: " << line;
        EXPECT_EQ(line.size(), ("thread " + std::to_string(t) + " line " + std::to_string(i) + " ").size() +
                                   static_cast<std::size_t>(i % 50))
            << line;
        next[t] = i + 1;
        ++total;
    }
    EXPECT_EQ(total, kThreads * kLines);
    EXPECT_TRUE(saw_last) << "the lines gathered last were lost at exit";
}

// A request thread never waits on the output: with nobody reading the pipe behind standard output, lines far past
// the pipe's capacity are taken at once; they all arrive, in order, once the pipe is read.
TEST(StdoutWriter, CallersDoNotWaitOnAStuckOutput) {
    constexpr int kLines = 40000;  // about 2 MiB: thirty times a pipe's capacity, well within what is held
    int out_pipe[2], done_pipe[2];
    ASSERT_EQ(::pipe(out_pipe), 0);
    ASSERT_EQ(::pipe(done_pipe), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out_pipe[0]);
        ::close(done_pipe[0]);
        ::dup2(out_pipe[1], STDOUT_FILENO);
        for (int i = 0; i < kLines; ++i) logging::StdoutLine("line " + std::to_string(i) + std::string(40, '.'));
        const char done = 'd';
        (void)!::write(done_pipe[1], &done, 1);
        std::exit(0);
    }
    ::close(out_pipe[1]);
    ::close(done_pipe[1]);
    // The output is not read until the child says every call returned. Had a caller written the batch itself, it
    // would wait on the full pipe for good; the poll's limit only keeps a failure from hanging the suite.
    pollfd wait_done{done_pipe[0], POLLIN, 0};
    const int ready = ::poll(&wait_done, 1, 60000);
    char done = 0;
    const bool returned = ready == 1 && ::read(done_pipe[0], &done, 1) == 1 && done == 'd';
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(out_pipe[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(out_pipe[0]);
    ::close(done_pipe[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(returned) << "a caller waited on the stuck output";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::istringstream lines(out);
    std::string line;
    int next = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line, "line " + std::to_string(next) + std::string(40, '.'));
        ++next;
    }
    EXPECT_EQ(next, kLines);
}

TEST(StdoutWriter, FlushWritesWhatIsGatheredBeforeItReturns) {
    int status = -1;
    const std::string out = StdoutOfChild(
        [] {
            logging::StdoutLine("first");
            logging::FlushStdout();
            // Had the flush not written, the line would still sit in memory when the process dies without exiting
            // normally.
            ::_exit(0);
        },
        status);
    EXPECT_EQ(out, "first\n");
}

}  // namespace

// Request text echoed on a console line can neither end the line nor pass for an escape of its own.
TEST(Printable, EscapesControlsAndBackslash) {
    const struct {
        std::string in;
        std::string also;
        std::string out;
    } cases[] = {
        {"plain text, ünïcode", "", "plain text, ünïcode"},
        {"a\n[HTTP] forged", "", "a\\x0a[HTTP] forged"},
        {std::string("nul\0cr\r\ttab\x7f", 12), "", "nul\\x00cr\\x0d\\x09tab\\x7f"},
        {"back\\slash \\x0a", "", "back\\\\slash \\\\x0a"},
        {"say \"hi\"", "\"", "say \\\"hi\\\""},
    };
    for (const auto& tc : cases) EXPECT_EQ(logging::Printable(tc.in, tc.also), tc.out) << tc.in;
}
