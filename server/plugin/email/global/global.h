#pragma once
// The settings the mail plug-in sends with. They are set when the plug-in is built (start-up) and stay as they are
// until the next start: a later edit of the configuration file does not reach them.
#include <memory>

#include "plugin/email/config/email.h"

namespace plugin::email::global {

// The current settings; empty settings before the plug-in was built. Never null.
std::shared_ptr<const config::Email> GlobalConfig();
void SetGlobalConfig(config::Email settings);

}  // namespace plugin::email::global
