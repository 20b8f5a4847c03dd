#pragma once
// Chooses the language of answer messages from each request's Accept-Language header.
#include <string>
#include <string_view>

namespace http {
class Context;
}

namespace middleware {

// "en", "zh" and "ar" select themselves; anything else (absent, "en-US", weighted lists) selects "en". The choice
// becomes language.language of the configuration (in memory only) and the translator's current language, which
// are process-wide: the last request to arrive decides for all. Then runs the rest of the chain.
void LanguageHandler(http::Context& c);

// The language a tag selects: "en", "zh" and "ar" themselves, anything else "en".
std::string SupportedLanguage(std::string_view tag);

// The language the request is answered in, as LanguageHandler chooses it.
std::string RequestLanguage(const http::Context& c);

}  // namespace middleware
