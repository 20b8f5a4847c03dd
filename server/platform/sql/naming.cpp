/*
 * Turns names and text into quoted SQL, and text into LIKE patterns. QuoteIdent wraps AppendIdent,
 * which checks the name before it writes, so a rejected name leaves the output string untouched.
 * Contains builds on EscapeLike; both return a bare pattern, which still has to go in as a
 * parameter or through QuoteLiteral.
 */
#include "platform/sql/naming.h"

namespace sql {

namespace {

void CheckName(std::string_view name, const char* what) {
    if (name.empty()) throw Error(std::string("empty ") + what);
    if (name.find('\0') != std::string_view::npos) throw Error(std::string(what) + " contains a NUL byte");
}

}  // namespace

void AppendIdent(std::string& out, Dialect dialect, std::string_view name) {
    CheckName(name, "identifier");
    const char q = dialect == Dialect::MySQL ? '`' : '"';
    out.push_back(q);
    if (name.find(q) == std::string_view::npos) {
        out.append(name);  // the usual case: nothing to double
    } else {
        for (char c : name) {
            if (c == q) out.push_back(q);
            out.push_back(c);
        }
    }
    out.push_back(q);
}

std::string QuoteIdent(Dialect dialect, std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    AppendIdent(out, dialect, name);
    return out;
}

std::string QuoteLiteral(Dialect dialect, std::string_view text) {
    if (text.find('\0') != std::string_view::npos) throw Error("string literal contains a NUL byte");
    const bool backslash = text.find('\\') != std::string_view::npos;
    std::string out;
    out.reserve(text.size() + 3);
    // MySQL treats backslash as an escape inside literals (default sql_mode); PostgreSQL does only in E'...'.
    if (dialect == Dialect::Postgres && backslash) out.push_back('E');
    out.push_back('\'');
    for (char c : text) {
        if (c == '\'') out.push_back('\'');
        // The text a\b becomes E'a\\b' on PostgreSQL and 'a\\b' on MySQL; left single, the
        // backslash would start an escape in either form.
        if (c == '\\' && (dialect == Dialect::MySQL || backslash)) out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string EscapeLike(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// 50% becomes %50\%%, where just the outer two signs are wildcards.
std::string Contains(std::string_view text) { return "%" + EscapeLike(text) + "%"; }

}  // namespace sql
