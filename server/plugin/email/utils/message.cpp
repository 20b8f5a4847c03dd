/*
 * Parses mail addresses and builds the complete text of a message, headers and base64 body.
 * ParseAddress separates an optional display name from the address and checks both with small
 * scanners; Compose formats the recipients, encodes the subject and joins the header lines.
 * Compose copies addresses and the message id as they stand, so those must have passed
 * ParseAddress or come from NewMessageId beforehand. Nothing is shared between calls, and refused
 * input comes back as a kInvalid error.
 */
#include "plugin/email/utils/message.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <stdexcept>

namespace plugin::email::utils {
namespace {

using ::utils::ErrorKind;

::utils::Error Invalid(std::string message) { return ::utils::Refusal(ErrorKind::kInvalid, {}, std::move(message)); }

bool IsAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// atext of RFC 5322.
bool IsAtext(unsigned char c) {
    if (IsAlpha(c) || IsDigit(c)) return true;
    // '.' and '@' are not in the set: IsDotAtom and DisplayName let the dot in themselves, and
    // AddrSpec relies on '@' being refused.
    switch (c) {
        case '!':
        case '#':
        case '$':
        case '%':
        case '&':
        case '\'':
        case '*':
        case '+':
        case '-':
        case '/':
        case '=':
        case '?':
        case '^':
        case '_':
        case '`':
        case '{':
        case '|':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A dot-atom: atext runs joined by single dots.
bool IsDotAtom(std::string_view s) {
    if (s.empty() || s.front() == '.' || s.back() == '.') return false;
    char prev = 0;
    for (char ch : s) {
        if (ch == '.') {
            if (prev == '.') return false;
        } else if (!IsAtext(static_cast<unsigned char>(ch))) {
            return false;
        }
        prev = ch;
    }
    return true;
}

// A quoted string starting at s[0] == '"'; sets `end` past its closing quote. Printable ASCII only, "\" escapes
// one printable character.
bool QuotedString(std::string_view s, std::size_t& end) {
    // For `"a\"b"@x.org` the backslash at 2 skips the quote at 3, the quote at 5 closes the string
    // and `end` becomes 6, the index of '@'.
    for (std::size_t i = 1; i < s.size(); ++i) {
        const unsigned char c = s[i];
        if (c == '"') {
            end = i + 1;
            return true;
        }
        if (c == '\\') {
            if (++i >= s.size()) return false;
            const unsigned char e = s[i];
            if (e < 0x20 || e > 0x7e) return false;
            continue;
        }
        if (c < 0x20 || c > 0x7e) return false;
    }
    return false;
}

// A host name (labels of letters, digits and "-", not starting or ending with "-") or an address literal.
bool IsDomain(std::string_view d) {
    if (d.empty() || d.size() > 253) return false;
    if (d.front() == '[') {
        if (d.size() < 3 || d.back() != ']') return false;
        for (char ch : d.substr(1, d.size() - 2)) {
            const unsigned char c = ch;
            if (!(IsAlpha(c) || IsDigit(c) || c == '.' || c == ':')) return false;
        }
        return true;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = d.find('.', start);
        const std::string_view label =
            d.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // An empty label means a leading, trailing or doubled dot. A name without a dot, such as
        // "localhost", passes as a single label.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char ch : label) {
            const unsigned char c = ch;
            if (!(IsAlpha(c) || IsDigit(c) || c == '-')) return false;
        }
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

::utils::Result<std::string> AddrSpec(std::string_view s) {
    if (s.empty()) return Invalid("empty address");
    std::size_t local_end = 0;
    if (s.front() == '"') {
        if (!QuotedString(s, local_end)) return Invalid("bad quoted local part");
    } else {
        local_end = s.rfind('@');
        if (local_end == std::string_view::npos) return Invalid("missing @ in address");
        if (!IsDotAtom(s.substr(0, local_end))) return Invalid("bad local part");
    }
    if (local_end > 64) return Invalid("local part too long");
    // Matters for the quoted form, where other text or nothing at all may follow the closing
    // quote; the size test comes first so that s[local_end] stays in range.
    if (local_end >= s.size() || s[local_end] != '@') return Invalid("missing @ in address");
    if (!IsDomain(s.substr(local_end + 1))) return Invalid("bad domain");
    if (s.size() > 254) return Invalid("address too long");
    return std::string(s);
}

// A display name of words (atext, dots, non-ASCII bytes) separated by blanks, or one quoted string; unquoted.
::utils::Result<std::string> DisplayName(std::string_view s) {
    if (s.empty()) return Invalid("empty display name");
    if (s.front() == '"') {
        std::size_t end = 0;
        if (!QuotedString(s, end) || end != s.size()) return Invalid("bad quoted display name");
        std::string out;
        for (std::size_t i = 1; i + 1 < s.size(); ++i) {
            // QuotedString has made sure that a character follows each backslash before the
            // closing quote, so the extra step stays inside the name.
            if (s[i] == '\\') ++i;
            out.push_back(s[i]);
        }
        return out;
    }
    std::string out;
    bool blank = false;
    for (char ch : s) {
        const unsigned char c = ch;
        if (IsBlank(ch)) {
            blank = true;
            continue;
        }
        if (!(IsAtext(c) || c == '.' || c >= 0x80)) return Invalid("bad character in display name");
        // A run of blanks is written as one space, and only once a further character arrives: "Ann
        // Lee" becomes "Ann Lee".
        if (blank && !out.empty()) out.push_back(' ');
        blank = false;
        out.push_back(ch);
    }
    return out;
}

std::string Base64(std::string_view data) {
    // Four characters for every started group of three bytes: 5 bytes need 4 * (7 / 3) = 8.
    // EVP_EncodeBlock also writes a closing NUL, which lands on the string's own terminator.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Length of the UTF-8 sequence led by `c` (1 for a stray byte, so bad input is still cut somewhere).
std::size_t SequenceLength(unsigned char c) {
    if (c >= 0xf0 && c < 0xf8) return 4;
    if (c >= 0xe0) return c < 0xf0 ? 3 : 1;
    if (c >= 0xc0) return 2;
    return 1;
}

// RFC 2047 "B" encoded words of at most 75 characters, cut between UTF-8 sequences, joined by `separator`.
std::string EncodedWords(std::string_view text, std::string_view separator) {
    constexpr std::size_t kMaxBytes = 42;  // 56 base64 characters + 12 of framing = 68, "Subject: " fits before
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size()) {
            // The minimum keeps a sequence cut off at the end of the text within bounds. A
            // sequence has at most 4 bytes, so every word takes at least one and the outer loop
            // advances. Thirty two-byte letters give words of 42 and 18 bytes.
            const std::size_t len = std::min(SequenceLength(static_cast<unsigned char>(text[end])), text.size() - end);
            if (end + len - i > kMaxBytes) break;
            end += len;
        }
        if (!out.empty()) out += separator;
        out += "=?UTF-8?B?" + Base64(text.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

bool PrintableAscii(std::string_view s) {
    for (char ch : s) {
        const unsigned char c = ch;
        if (c < 0x20 || c > 0x7e) return false;
    }
    return true;
}

}  // namespace

::utils::Result<Address> ParseAddress(std::string_view text) {
    for (char ch : text) {
        const unsigned char c = ch;
        // Refusing CR and LF here keeps an address from starting a new header line or SMTP
        // command. Tab passes, since Trim and DisplayName treat it as a blank.
        if ((c < 0x20 && c != '\t') || c == 0x7f) return Invalid("control character in address");
    }
    const std::string_view s = Trim(text);
    if (s.empty()) return Invalid("empty address");
    Address out;
    if (s.back() == '>') {
        const std::size_t open = s.rfind('<');
        if (open == std::string_view::npos) return Invalid("unbalanced angle brackets");
        const std::string_view name = Trim(s.substr(0, open));
        if (!name.empty()) {
            auto n = DisplayName(name);
            if (!n) return n.error();
            out.name = std::move(*n);
        }
        auto a = AddrSpec(s.substr(open + 1, s.size() - open - 2));
        if (!a) return a.error();
        out.addr = std::move(*a);
        return out;
    }
    auto a = AddrSpec(s);
    if (!a) return a.error();
    out.addr = std::move(*a);
    return out;
}

std::string EncodeDisplayName(std::string_view name) {
    // A name with control characters, such as a line break in the configured nickname, also goes
    // this way and ends up inside base64 instead of in the raw header.
    if (!PrintableAscii(name)) return EncodedWords(name, " ");
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"' || ch == '\\') out.push_back('\\');
        out.push_back(ch);
    }
    return out + "\"";
}

std::string FormatAddress(const Address& a) {
    if (a.name.empty()) return a.addr;
    return EncodeDisplayName(a.name) + " <" + a.addr + ">";
}

::utils::Result<std::string> EncodeSubject(std::string_view subject) {
    if (subject.find_first_of("\r\n") != std::string_view::npos) return Invalid("line break in subject");
    // "Subject: " takes 9 of the 78 characters a line should keep to.
    if (PrintableAscii(subject) && subject.size() <= 69 && subject.find("=?") == std::string_view::npos)
        return std::string(subject);
    // Also reached by plain ASCII that is longer than 69 characters or contains "=?", which a mail
    // reader could take for an encoded word. The separator folds the header, and readers drop it
    // between encoded words: 70 ASCII characters become words of 42 and 28 bytes on two lines.
    return EncodedWords(subject, "\r\n ");
}

std::string FormatDate(std::time_t t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    // UTC, to match the fixed "+0000". With t = 0 the text is "Thu, 01 Jan 1970 00:00:00 +0000".
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
                  kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string NewMessageId(std::string_view domain) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("random generator failed");
    static const char* const kHex = "0123456789abcdef";
    std::string id = "<";
    for (unsigned char b : bytes) {
        id.push_back(kHex[b >> 4]);
        id.push_back(kHex[b & 15]);
    }
    return id + "@" + std::string(domain) + ">";
}

std::string Base64Lines(std::string_view data) {
    const std::string all = Base64(data);
    std::string out;
    // Two more per full line and two for a partial last one: 100 characters need 100 + 2 + 2 =
    // 104.
    out.reserve(all.size() + all.size() / 76 * 2 + 2);
    for (std::size_t i = 0; i < all.size(); i += 76) out += all.substr(i, 76) + "\r\n";
    return out;
}

::utils::Result<std::string> Compose(const Message& m) {
    if (m.to.empty()) return Invalid("no recipient");
    auto subject = EncodeSubject(m.subject);
    if (!subject) return subject.error();

    std::string to = "To: ";
    std::size_t line = to.size();  // length of the header's current line
    for (std::size_t i = 0; i < m.to.size(); ++i) {
        const std::string one = FormatAddress(m.to[i]);
        if (i > 0) {
            if (line + 2 + one.size() > 76) {
                to += ",\r\n ";
                line = 1;
            } else {
                to += ", ";
                line += 2;
            }
        }
        to += one;
        line += one.size();
    }

    std::string out;
    out += "From: " + FormatAddress(m.from) + "\r\n";
    out += to + "\r\n";
    out += "Subject: " + *subject + "\r\n";
    out += "Date: " + FormatDate(m.date) + "\r\n";
    out += "Message-ID: " + m.message_id + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/html; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "\r\n";
    // The blank line above ends the headers. Base64 lets the body hold UTF-8 and lines of any
    // length while the lines sent stay within 76 characters.
    out += Base64Lines(m.html);
    return out;
}

}  // namespace plugin::email::utils
