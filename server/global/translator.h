#pragma once
// The process-wide message translator (catalogues and current language); global::Translate reads through it.
namespace translate {
class Translator;
}

namespace global {

// Lives for the whole process; start-up resets and initialises it, the language middleware switches its language.
translate::Translator& MessageTranslator();

}  // namespace global
