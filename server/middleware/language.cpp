#include "middleware/language.h"

#include <cstdio>
#include <string>

#include "global/global.h"
#include "global/translator.h"
#include "platform/http/context.h"
#include "utils/translate/translator.h"

namespace middleware {

void LanguageHandler(http::Context& c) {
    const std::string header = c.Header("Accept-Language");
    const std::string language = header == "en" || header == "zh" || header == "ar" ? header : "en";
    const std::string previous = global::Config()->language.language;
    if (header != previous) {
        std::printf("Changing language from: %s to %s\r\n", previous.c_str(), header.c_str());
        std::fflush(stdout);
    }
    // Copying the configuration is reserved for real changes: most requests keep the language.
    if (language != previous) global::UpdateConfig([&](config::Server& s) { s.language.language = language; });
    global::MessageTranslator().SetTranslatorLanguage(language);
    c.Next();
}

}  // namespace middleware
