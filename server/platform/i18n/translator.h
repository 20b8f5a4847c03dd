#pragma once
// Message catalogues by language and the language of answers. Catalogues are loaded once at start. Each request is
// answered in its own language, set for the thread serving it by a LanguageScope; the translator's current language
// is only the default for translations made outside a request. The default and the catalogue are published together
// as one immutable state behind an atomic pointer.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace translate {

class Translator {
public:
    Translator();
    ~Translator();
    Translator(const Translator&) = delete;
    Translator& operator=(const Translator&) = delete;

    // Loads every catalogue file directly inside `dir` (joined to file names by plain concatenation, so `dir` ends
    // with a path separator) in name order and selects `language`. An unreadable directory is reported on standard
    // output and leaves the catalogue empty. Returns the error of the first file that cannot be loaded (unknown
    // format, invalid JSON, a value that is neither text nor object); start-up must stop on it.
    std::optional<std::string> InitTranslator(const std::string& language, const std::string& dir);

    // Switches the current language; cheap when it is already the current one.
    void SetTranslatorLanguage(std::string_view language);
    // The same, telling whether this call made the change: the language it replaced, or nullopt when `language`
    // already was the current one (of two concurrent calls with one new language, only one sees the change).
    std::optional<std::string> ChangeLanguage(std::string_view language);

    // The text of `key` in the language of the request this thread is serving (LanguageScope), else in the current
    // language: the language itself when a catalogue for it was loaded, English otherwise. The key itself when not
    // initialised or when that language lacks the key.
    std::string Translate(std::string_view key) const;
    // The same in `language`, whatever the current language is (work that outlives the request that chose it).
    std::string TranslateIn(std::string_view language, std::string_view key) const;

    // Back to the empty, uninitialised state.
    void Reset();

    bool Initialised() const;
    // The language last set (as given).
    std::string Language() const;

private:
    struct State;
    std::atomic<std::shared_ptr<const State>> state_;
};

// Sets the language that Translate uses on this thread until the scope ends (then the previous one applies again).
// `language` must outlive the scope; a language step gives static texts. An empty language means "none".
class LanguageScope {
public:
    explicit LanguageScope(std::string_view language);
    ~LanguageScope();
    LanguageScope(const LanguageScope&) = delete;
    LanguageScope& operator=(const LanguageScope&) = delete;

    // The language set on this thread; empty outside any scope.
    static std::string_view Current();

private:
    std::string_view previous_;
};

}  // namespace translate
