#include "global/global.h"
#include "global/translator.h"
#include "platform/i18n/translator.h"

namespace global {

translate::Translator& MessageTranslator() {
    // Never destroyed: requests still running during exit may translate.
    static translate::Translator* const translator = new translate::Translator();
    return *translator;
}

std::string Translate(std::string_view key) { return MessageTranslator().Translate(key); }

std::string TranslateIn(std::string_view language, std::string_view key) {
    return MessageTranslator().TranslateIn(language, key);
}

}  // namespace global
