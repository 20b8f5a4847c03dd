#pragma once
// Chooses the language of answer messages from each request's Accept-Language header.
namespace http {
class Context;
}

namespace middleware {

// "en", "zh" and "ar" select themselves; anything else (absent, "en-US", weighted lists) selects "en". The choice
// becomes language.language of the configuration (in memory only) and the translator's current language, which
// are process-wide: the last request to arrive decides for all. Then runs the rest of the chain.
void LanguageHandler(http::Context& c);

}  // namespace middleware
