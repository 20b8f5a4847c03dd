#include "middleware/language.h"

#include <cstdio>
#include <string>

#include "global/global.h"
#include "global/translator.h"
#include "platform/http/context.h"
#include "platform/i18n/translator.h"
#include "platform/log/stdout_writer.h"

namespace middleware {

std::string SupportedLanguage(std::string_view tag) {
    return tag == "en" || tag == "zh" || tag == "ar" ? std::string(tag) : std::string("en");
}

std::string RequestLanguage(const http::Context& c) { return SupportedLanguage(c.Header("Accept-Language")); }

void LanguageHandler(http::Context& c) {
    const std::string header = c.Header("Accept-Language");
    const std::string language = SupportedLanguage(header);
    const std::string previous = global::Config()->language.language;
    if (header != previous) {
        logging::Stdout("Changing language from: " + logging::Printable(previous) + " to " +
                        logging::Printable(header) + "\r\n");
    }
    // Copying the configuration is reserved for real changes: most requests keep the language.
    if (language != previous) global::UpdateConfig([&](config::Server& s) { s.language.language = language; });
    global::MessageTranslator().SetTranslatorLanguage(language);
    c.Next();
}

}  // namespace middleware
