#include "platform/log/stdout_writer.h"
#include "platform/fs/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace logging {
namespace {

constexpr std::size_t kWriteAtOnce = 64 * 1024;  // a batch this large is written without waiting for the timer
constexpr std::size_t kMaxPending = 16 << 20;     // beyond this, callers wait for the writer (a stuck output)
constexpr auto kFlushDelay = std::chrono::milliseconds(20);

// A closed or broken standard output loses the lines, never the process.
void WriteAll(const std::string& data, int fd = STDOUT_FILENO) { (void)fswrite::WriteAll(fd, data); }

// Never destroyed: threads that outlive main may still print.
struct Writer {
    std::mutex mu;        // guards pending and the flusher's start
    std::mutex write_mu;  // keeps batches in order on the descriptor
    std::condition_variable cv;     // the flusher waits for lines
    std::condition_variable space;  // callers wait for room (only when the output does not keep up)
    std::string pending;
    bool flusher_started = false;

    // Only the flusher (and Flush) write: a caller, an I/O thread among them, never waits on the descriptor
    // unless the output has fallen kMaxPending behind.
    void Append(std::string_view text, bool newline) {
        std::unique_lock lock(mu);
        if (pending.size() >= kMaxPending) space.wait(lock, [this] { return pending.size() < kMaxPending; });
        const std::size_t before = pending.size();
        pending.append(text);
        if (newline && (text.empty() || text.back() != '\n')) pending.push_back('\n');
        if (!flusher_started) Start();
        // The flusher waits for the first line, then for the timer or a full batch: wake it only then.
        if (before == 0 || (before < kWriteAtOnce && pending.size() >= kWriteAtOnce)) cv.notify_one();
    }

    void Flush() {
        std::unique_lock lock(mu);
        std::string batch;
        batch.swap(pending);
        // The write lock is taken before the data lock is released: a later batch cannot overtake this one.
        std::lock_guard write_lock(write_mu);
        lock.unlock();
        space.notify_all();
        if (!batch.empty()) WriteAll(batch);
    }

    void Start() {  // under mu
        flusher_started = true;
        std::atexit([] { Instance().Flush(); });
        std::thread([this] {
            std::unique_lock lock(mu);
            for (;;) {
                cv.wait(lock, [this] { return !pending.empty(); });
                // Let the lines of the next moments join the batch.
                cv.wait_for(lock, kFlushDelay, [this] { return pending.size() >= kWriteAtOnce; });
                lock.unlock();
                Flush();
                lock.lock();
            }
        }).detach();
    }

    static Writer& Instance() {
        static auto* w = new Writer;
        return *w;
    }
};

}  // namespace

void Stdout(std::string_view text) { Writer::Instance().Append(text, false); }
void StdoutLine(std::string_view text) { Writer::Instance().Append(text, true); }
void FlushStdout() { Writer::Instance().Flush(); }

void StderrLine(std::string_view text) {
    std::string line(text);
    if (line.empty() || line.back() != '\n') line.push_back('\n');
    WriteAll(line, STDERR_FILENO);
}

}  // namespace logging

namespace logging {

std::string Printable(std::string_view text, std::string_view also) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        } else if (ch == '\\' || also.find(ch) != std::string_view::npos) {
            out.push_back('\\');
            out.push_back(ch);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

}  // namespace logging
