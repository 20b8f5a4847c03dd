/*
 * Loads JSON message files, one language per file, and translates keys into the selected language.
 * InitTranslator builds a complete State and publishes it through an atomic shared pointer;
 * readers load one snapshot and work on it without a lock. A language change publishes a modified
 * copy that shares the same catalogue. A language set for the current thread by LanguageScope
 * takes precedence in Translate. A language that is not loaded falls back to English, and a key
 * without a message translates to itself.
 */
#include "platform/i18n/translator.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/log/stdout_writer.h"

namespace translate {
namespace {

using Messages = std::map<std::string, std::string, std::less<>>;

// Filled only while InitTranslator reads the files. Afterwards it is const and shared between
// States, which keeps pointers to its Messages valid.
struct Catalogue {
    std::map<std::string, Messages, std::less<>> by_language;  // normalised tag -> key -> text
};

// Looked up without normalising, so it has to be written in normal form.
constexpr std::string_view kDefaultLanguage = "en";

// Empty means that the thread has no language of its own. It is a view, so the text given to a
// LanguageScope must outlive that scope.
thread_local std::string_view t_request_language;

// Language tags compare case-insensitively and "_" is read as "-".
std::string NormaliseTag(std::string_view tag) {
    std::string out(tag);
    for (char& c : out) {
        if (c == '_')
            c = '-';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Tags already in normal form (the usual case) are looked up without a copy.
const Messages* MessagesOf(const Catalogue& catalogue, std::string_view tag) {
    const auto& by_language = catalogue.by_language;
    const bool normal = std::none_of(tag.begin(), tag.end(), [](char c) { return c == '_' || (c >= 'A' && c <= 'Z'); });
    auto it = normal ? by_language.find(tag) : by_language.find(NormaliseTag(tag));
    // The fallback replaces the whole language, not single keys, and tries no shorter tag: with
    // only "de" and "en" loaded, "de-AT" reads English.
    if (it == by_language.end()) it = by_language.find(kDefaultLanguage);
    return it == by_language.end() ? nullptr : &it->second;
}

bool ValidTag(std::string_view tag) {
    // language subtag of 2 to 8 letters, then subtags of 1 to 8 letters or digits
    std::size_t i = 0;
    std::size_t part = 0;
    bool first = true;
    // Runs one step past the end so that the last part is checked like the others: "en-" fails
    // there on an empty part, and "e" on a first part that is too short.
    for (; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == '-' || tag[i] == '_') {
            if (part == 0 || part > 8 || (first && part < 2)) return false;
            first = false;
            part = 0;
            continue;
        }
        const char c = tag[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        // Digits are accepted from the second part on: "es-419" passes, "419" does not.
        if (!letter && !(digit && !first)) return false;
        ++part;
    }
    return true;
}

// An object holding one of these fields with a text value is a single message rather than a group of keys.
bool IsMessageObject(const nlohmann::json& object) {
    static constexpr const char* kMessageFields[] = {"id",  "description", "hash", "leftdelim", "rightdelim", "zero",
                                                     "one", "two",         "few",  "many",      "other"};
    for (const char* field : kMessageFields) {
        auto it = object.find(field);
        // Only a text value counts, so a group may still contain a subgroup named "one" or "id".
        if (it != object.end() && it->is_string()) return true;
    }
    return false;
}

// Adds the messages of `object` under `prefix`; returns an error text for a value that is neither text nor object.
std::optional<std::string> AddMessages(const nlohmann::json& object, const std::string& prefix, Messages& out) {
    // Nested groups become dotted keys: {"menu": {"open": "Open", "edit": {"other": "Edit"}}} adds
    // "menu.open" and "menu.edit". The outermost object is never tested as a message itself, so a
    // top-level "id" is an ordinary key.
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string key = prefix + it.key();
        const auto& value = it.value();
        if (value.is_string()) {
            out[key] = value.get<std::string>();
        } else if (value.is_object()) {
            if (IsMessageObject(value)) {
                auto other = value.find("other");
                // A message without an "other" text has nothing to show; its key then translates to itself.
                if (other != value.end() && other->is_string()) out[key] = other->get<std::string>();
            } else if (auto error = AddMessages(value, key + ".", out)) {
                return error;
            }
        } else {
            return "message \"" + key + "\" has a " + std::string(value.type_name()) +
                   " value; expected a text or an object";
        }
    }
    return std::nullopt;
}

// The language is the last dotted part before the extension: both "de.json" and "active.de.json"
// load as "de". A file with another extension is an error, not skipped, and InitTranslator passes
// that error on, so the directory must hold nothing but message files.
std::optional<std::string> LoadFile(const std::string& path, const std::string& name, Catalogue& catalogue) {
    const auto last_dot = name.rfind('.');
    const std::string format = last_dot == std::string::npos ? "" : name.substr(last_dot + 1);
    if (format != "json")
        return "cannot load message file " + path + ": unsupported format \"" + format + "\" (only json)";
    const std::string stem = name.substr(0, last_dot);
    const auto tag_dot = stem.rfind('.');
    const std::string tag = tag_dot == std::string::npos ? stem : stem.substr(tag_dot + 1);
    if (!ValidTag(tag)) return "cannot load message file " + path + ": invalid language tag \"" + tag + "\"";

    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot load message file " + path + ": " + std::strerror(errno);
    std::ostringstream text;
    text << in.rdbuf();
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(text.str());
    } catch (const nlohmann::json::exception& e) {
        return "cannot load message file " + path + ": invalid JSON: " + e.what();
    }
    if (!doc.is_object()) return "cannot load message file " + path + ": expected a JSON object";
    Messages loaded;
    if (auto error = AddMessages(doc, "", loaded)) return "cannot load message file " + path + ": " + *error;
    // Files tagged "pt_BR" and "pt-br" share one map, because the tag is normalised first.
    auto& messages = catalogue.by_language[NormaliseTag(tag)];
    for (auto& [key, value] : loaded) messages[key] = std::move(value);  // later files win
    return std::nullopt;
}

}  // namespace

// Never modified once it is stored in state_; a change is made on a copy. The copy's `messages`
// stays valid because it holds the same catalogue.
struct Translator::State {
    bool initialised = false;
    std::shared_ptr<const Catalogue> catalogue = std::make_shared<const Catalogue>();
    std::string language;
    const Messages* messages = nullptr;  // inside `catalogue`; null when neither the language nor English is loaded

    // For a State that is not yet published. The language is kept as given, while the lookup
    // ignores case and reads "_" as "-".
    void Select(std::string_view lang) {
        language = std::string(lang);
        messages = MessagesOf(*catalogue, lang);
    }
};

// Starts with an empty State rather than null, so readers can dereference the loaded pointer
// unchecked.
Translator::Translator() : state_(std::make_shared<const State>()) {}
Translator::~Translator() = default;

// The first file that fails to load ends the call with its error, and the State in use stays as it
// was. A directory that cannot be read is only logged: the translator then counts as initialised
// with an empty catalogue, and keys translate to themselves.
std::optional<std::string> Translator::InitTranslator(const std::string& language, const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        names.push_back(it->path().filename().string());
    }
    if (ec) {
        std::string reason = ec.message();
        if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
        logging::Stdout("InitTranslator() Error: open " + dir + ": " + reason);
        // A listing that broke off halfway is dropped whole rather than loaded in part.
        names.clear();
    }
    // Directory order is unspecified; sorting settles which file wins when two define the same key
    // for one language.
    std::sort(names.begin(), names.end());

    auto catalogue = std::make_shared<Catalogue>();
    for (const auto& name : names) {
        // No separator is added, so `dir` has to end with a slash: "lang/" and "en.json" give
        // "lang/en.json".
        const std::string path = dir + name;
        logging::Stdout("Language file: " + path + " loaded.\r\n");
        if (auto error = LoadFile(path, name, *catalogue)) return error;
    }

    auto next = std::make_shared<State>();
    next->initialised = true;
    next->catalogue = std::move(catalogue);
    next->Select(language);
    state_.store(std::move(next), std::memory_order_release);
    return std::nullopt;
}

void Translator::SetTranslatorLanguage(std::string_view language) { (void)ChangeLanguage(language); }

// Returns the language that was replaced, or nothing when it was already selected. The comparison
// is exact, so going from "en" to "EN" counts as a change although both read the same messages.
std::optional<std::string> Translator::ChangeLanguage(std::string_view language) {
    auto current = state_.load(std::memory_order_acquire);
    for (;;) {
        if (current->language == language) return std::nullopt;
        // When another thread publishes first, the exchange fails and reloads `current`, and the
        // copy is made again from that newer State. A catalogue just loaded by InitTranslator is
        // therefore not overwritten with the old one.
        auto next = std::make_shared<State>(*current);
        next->Select(language);
        std::shared_ptr<const State> desired = std::move(next);
        std::string previous = current->language;
        if (state_.compare_exchange_weak(current, desired, std::memory_order_acq_rel)) return previous;
    }
}

std::string Translator::Translate(std::string_view key) const {
    // Without a thread language the messages chosen by Select are used directly, which saves
    // looking up the tag on each call.
    if (!t_request_language.empty()) return TranslateIn(t_request_language, key);
    const auto state = state_.load(std::memory_order_acquire);
    if (!state->initialised || state->messages == nullptr) return std::string(key);
    auto it = state->messages->find(key);
    return it == state->messages->end() ? std::string(key) : it->second;
}

std::string Translator::TranslateIn(std::string_view language, std::string_view key) const {
    const auto state = state_.load(std::memory_order_acquire);
    if (!state->initialised) return std::string(key);
    const Messages* messages = MessagesOf(*state->catalogue, language);
    if (messages == nullptr) return std::string(key);
    auto it = messages->find(key);
    return it == messages->end() ? std::string(key) : it->second;
}

// A reader that already holds the old State finishes with it; the shared pointer keeps it alive
// until then.
void Translator::Reset() { state_.store(std::make_shared<const State>(), std::memory_order_release); }

bool Translator::Initialised() const { return state_.load(std::memory_order_acquire)->initialised; }

std::string Translator::Language() const { return state_.load(std::memory_order_acquire)->language; }

// Scopes nest by restoring what they found, so they must end in reverse order and on the thread
// that created them.
LanguageScope::LanguageScope(std::string_view language) : previous_(t_request_language) {
    t_request_language = language;
}
LanguageScope::~LanguageScope() { t_request_language = previous_; }
std::string_view LanguageScope::Current() { return t_request_language; }

}  // namespace translate
