#pragma once
// A lock over work that must not run twice at once (a code generation, the first-run set-up). The in-process one
// serialises the threads of one process; a deployment of several processes swaps in a shared one behind this type.
// Meets BasicLockable, so std::unique_lock / std::lock_guard hold it.
#include <mutex>

namespace service {

class Lock {
public:
    virtual ~Lock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

class LocalLock final : public Lock {
public:
    void lock() override { mu_.lock(); }
    void unlock() override { mu_.unlock(); }

private:
    std::mutex mu_;
};

}  // namespace service
