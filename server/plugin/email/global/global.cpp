/*
 * Keeps the settings in one mutex-guarded shared pointer that is swapped whole, so a reader goes
 * on using the object it got even after a later set.
 */
#include "plugin/email/global/global.h"

#include <mutex>

namespace plugin::email::global {
namespace {

std::mutex mu;
std::shared_ptr<const config::Email>& Slot() {
    static std::shared_ptr<const config::Email> settings = std::make_shared<const config::Email>();
    return settings;
}

}  // namespace

std::shared_ptr<const config::Email> GlobalConfig() {
    std::lock_guard lock(mu);
    return Slot();
}

void SetGlobalConfig(config::Email settings) {
    auto next = std::make_shared<const config::Email>(std::move(settings));
    std::lock_guard lock(mu);
    Slot() = std::move(next);
}

}  // namespace plugin::email::global
