#pragma once
// The lock that keeps collection jobs one at a time: a job drives the one WebDriver port of the settings, so a
// second job at once would collide with the first.
#include <mutex>

namespace service::media {

class CollectJobLock {
public:
    virtual ~CollectJobLock() = default;
    // True when the caller now holds the lock (and must Release it); false at once while another job holds it.
    virtual bool TryAcquire() = 0;
    virtual void Release() = 0;
};

// The lock of one process.
class InProcessCollectJobLock final : public CollectJobLock {
public:
    bool TryAcquire() override { return mu_.try_lock(); }
    void Release() override { mu_.unlock(); }

private:
    std::mutex mu_;
};

}  // namespace service::media
