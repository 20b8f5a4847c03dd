#include "middleware/language.h"

#include <functional>
#include <string>

#include "config/server.h"
#include "runtime/facilities.h"
#include "platform/http/context.h"
#include "platform/i18n/translator.h"
#include "platform/log/stdout_writer.h"

namespace middleware {

namespace {
void Language(const runtime::Facilities& env, http::Context& c);
}


namespace {

// The three languages answered in; a header names one of them exactly or none. Comparing three short texts costs
// less than looking a header value up in a cache would.
std::string_view Recognised(std::string_view tag) {
    for (std::string_view known : {std::string_view("en"), std::string_view("zh"), std::string_view("ar")})
        if (tag == known) return known;
    return {};
}

// The header's language, else the configured one, else English.
std::string_view Choose(std::string_view header, std::string_view setting) {
    if (auto chosen = Recognised(header); !chosen.empty()) return chosen;
    if (auto chosen = Recognised(setting); !chosen.empty()) return chosen;
    return "en";
}

}  // namespace

std::string_view LanguageOf(std::string_view tag) {
    auto chosen = Recognised(tag);
    return chosen.empty() ? std::string_view("en") : chosen;
}

std::string SupportedLanguage(std::string_view tag) { return std::string(LanguageOf(tag)); }

std::string RequestLanguage(const runtime::Facilities& env, const http::Context& c) {
    return std::string(Choose(c.Header("Accept-Language"), env.Config()->language.language));
}

http::Handler LanguageHandler(const runtime::Facilities& env) {
    return [&env](http::Context& c) { Language(env, c); };
}
namespace {

void Language(const runtime::Facilities& env, http::Context& c) {
    const auto cfg = env.Config();
    const std::string& setting = cfg->language.language;
    // The default of translations outside requests follows the file; only the request that makes the change prints.
    if (auto previous = env.Messages().ChangeLanguage(setting)) {
        logging::Stdout("Changing language from: " + logging::Printable(*previous) + " to " +
                        logging::Printable(setting) + "\r\n");
    }
    const std::string_view language = Choose(c.Header("Accept-Language"), setting);
    {
        translate::LanguageScope scope(language);
        c.Next();
    }
    // The rest of the chain goes on in a worker thread: it takes the language along.
    if (c.Suspended()) {
        c.Defer([language](http::Context&, const std::function<void()>& rest) {
            translate::LanguageScope scope(language);
            rest();
        });
    }
}

}  // namespace

}  // namespace middleware
