/*
 * Compares a model text with the one model the engine runs and answers with an empty string or the
 * first objection found. The text is parsed line by line into a map of sections, keys and values,
 * with blanks dropped from the values. The four required sections are then held against fixed
 * strings, a role section against two fixed shapes, and unfamiliar section names are refused last.
 */
#include "platform/policy/model.h"

#include <map>

namespace policy {

namespace {

// The carriage return counts as blank, so text with CRLF line ends parses the same. Once a first
// non-blank is found, the search for the last one cannot fail.
std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Spacing inside a value carries no meaning here: "sub, obj, act" and "sub,obj,act" compare equal.
std::string WithoutBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t') out.push_back(c);
    return out;
}

}  // namespace

std::string CheckModel(std::string_view text) {
    // section -> key -> value without blanks
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string section;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = Trim(text.substr(0, nl));
        // The last line may lack a newline; npos + 1 would wrap to 0 and the loop would read the
        // same text forever.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // A lone "[" is refused here too, so at least two characters remain when the brackets
            // are cut off.
            if (line.back() != ']') return "malformed section header: " + std::string(line);
            section.assign(line.substr(1, line.size() - 2));
            continue;
        }
        // Only the first "=" splits the line, so "e = some(where (p.eft == allow))" gives the key
        // "e" and keeps the "==" in its value.
        const auto eq = line.find('=');
        if (section.empty() || eq == std::string_view::npos) return "malformed line: " + std::string(line);
        const std::string key(Trim(line.substr(0, eq)));
        // A section enters the map only with its first key, so a required header with nothing
        // under it is reported below as missing.
        if (!sections[section].emplace(key, WithoutBlanks(line.substr(eq + 1))).second)
            return "repeated key " + key + " in [" + section + "]";
    }
    struct Want {
        const char* section;
        const char* key;
        const char* value;
    };
    static const Want wants[] = {
        {"request_definition", "r", "sub,obj,act"},
        {"policy_definition", "p", "sub,obj,act"},
        {"policy_effect", "e", "some(where(p.eft==allow))"},
        {"matchers", "m", "r.sub==p.sub&&keyMatch2(r.obj,p.obj)&&r.act==p.act"},
    };
    for (const Want& w : wants) {
        auto s = sections.find(w.section);
        if (s == sections.end()) return std::string("missing section [") + w.section + "]";
        auto k = s->second.find(w.key);
        if (k == s->second.end()) return std::string("missing ") + w.key + " in [" + w.section + "]";
        if (k->second != w.value) return std::string("unsupported ") + w.key + " in [" + w.section + "]";
        // The wanted key is known to be present by now, so any size but 1 means further keys.
        if (s->second.size() != 1) return std::string("unsupported extra keys in [") + w.section + "]";
    }
    // Role groupings may be declared; no rule uses them, so rights are never inherited.
    if (auto g = sections.find("role_definition"); g != sections.end()) {
        for (const auto& [key, value] : g->second)
            if (value != "_,_" && value != "_,_,_") return "unsupported " + key + " in [role_definition]";
    }
    for (const auto& [name, keys] : sections) {
        if (name != "request_definition" && name != "policy_definition" && name != "role_definition" &&
            name != "policy_effect" && name != "matchers")
            return "unsupported section [" + name + "]";
    }
    return {};
}

}  // namespace policy
