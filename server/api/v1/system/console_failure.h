#pragma once
// The failure answer of the console handlers: the operation's error is logged at error level under a translated
// message key (field `error`: the error's text; `cause` when it has one), and the answer carries only the
// translated failure text.
#include <string_view>

namespace http {
class Context;
}
namespace utils {
struct Error;
}

namespace v1::system {

void FailLogged(const utils::Error& error, std::string_view log_key, std::string_view answer_key, http::Context& c);
// The same, except that a refusal of the domain (kind kRefused, such as a role beyond the caller's rights) also shows
// its fixed words after the translated text.
void FailLoggedShowingRefusal(const utils::Error& error, std::string_view log_key, std::string_view answer_key,
                              http::Context& c);

}  // namespace v1::system
