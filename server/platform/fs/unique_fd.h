#pragma once
// An owned file descriptor, closed exactly once: when its owner goes away or takes another descriptor, whichever path
// (an early return, an exception) leaves the code that opened it.
//
//   fsfd::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return Failure(...);
//   ::read(fd.get(), ...);
#include <unistd.h>

#include <utility>

namespace fsfd {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes the descriptor held (if any) and holds `fd` instead.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0 && fd_ != fd) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and returns close's result, for a writer whose last error may surface only there; 0 when nothing
    // was held.
    int Close() noexcept { return fd_ >= 0 ? ::close(std::exchange(fd_, -1)) : 0; }

private:
    int fd_ = -1;
};

}  // namespace fsfd
