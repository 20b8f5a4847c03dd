#pragma once
// Chooses the language of answer messages from each request's Accept-Language header.
#include <functional>
#include <string>
#include <string_view>

namespace http {
class Context;
using Handler = std::function<void(Context&)>;
}

namespace runtime {
class Facilities;
}

namespace middleware {

// Runs the rest of the chain with the request's language set for its translations (Facilities::Translate): "en", "zh"
// and "ar" select themselves; anything else (absent, "en-US", weighted lists) selects the configured
// language.language, or "en" when that is none of the three. Concurrent requests never see each other's language,
// and nothing is written to the configuration. When language.language itself has changed (a rewritten file), the
// translator's default follows it and "Changing language from: <old> to <new>" is printed once.
http::Handler LanguageHandler(const runtime::Facilities& env);

// The language a tag selects: "en", "zh" and "ar" themselves, anything else "en". Static text, never freed.
std::string_view LanguageOf(std::string_view tag);
std::string SupportedLanguage(std::string_view tag);

// The language the request is answered in, as LanguageHandler chooses it.
std::string RequestLanguage(const runtime::Facilities& env, const http::Context& c);

}  // namespace middleware
