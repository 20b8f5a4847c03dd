#pragma once
// The lock a verification code is sent under: the check of an address's last code and the row of its new code go
// together, so two requests at once cannot both pass the check. Lockable: std::lock_guard holds it.
#include <mutex>

namespace service::customer {

class CodeSendLock {
public:
    virtual ~CodeSendLock() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// The lock of one process.
class InProcessCodeSendLock final : public CodeSendLock {
public:
    void lock() override { mu_.lock(); }
    void unlock() override { mu_.unlock(); }

private:
    std::mutex mu_;
};

}  // namespace service::customer
