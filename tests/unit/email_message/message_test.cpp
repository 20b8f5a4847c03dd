// Addresses and the MIME text of outgoing mail: what reaches the SMTP dialogue and the headers is checked or encoded,
// so no text can add a header line or a recipient.
#include "plugin/email/utils/message.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using plugin::email::utils::Address;
using plugin::email::utils::Base64Lines;
using plugin::email::utils::Compose;
using plugin::email::utils::EncodeDisplayName;
using plugin::email::utils::EncodeSubject;
using plugin::email::utils::FormatAddress;
using plugin::email::utils::FormatDate;
using plugin::email::utils::Message;
using plugin::email::utils::NewMessageId;
using plugin::email::utils::ParseAddress;

// Decodes Base64 that may be folded over CRLF lines. Bad input yields a marker text instead of an
// error, so the caller's comparison fails and prints it.
std::string Decode64(const std::string& text) {
    std::string clean;
    for (char c : text)
        if (c != '\r' && c != '\n') clean.push_back(c);
    std::string out(clean.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    // EVP_DecodeBlock returns -1 for a length that is not a multiple of four or for a character
    // outside the alphabet.
    if (n < 0) return "<bad base64>";
    std::size_t pad = 0;
    // EVP_DecodeBlock counts padding as zero bytes, so they are taken off here: "Zg==" returns 3,
    // and minus two '=' leaves the one byte "f".
    for (std::size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i) ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// The text of RFC 2047 "B" words separated by folding white space.
std::string DecodeWords(const std::string& value) {
    static const std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
    std::string out;
    // Words are decoded one at a time because each may end in its own padding. The blanks between
    // them fall outside the match and are dropped.
    for (auto it = std::sregex_iterator(value.begin(), value.end(), word); it != std::sregex_iterator(); ++it)
        out += Decode64((*it)[1]);
    return out;
}

// Accepted input is normalised as well as split: the quotes and escapes around a name are removed
// and a run of blanks in it becomes one, while a quoted local part keeps its quotes in addr.
TEST(MailAddress, AcceptedFormsGiveTheirNameAndAddrSpec) {
    struct Case {
        std::string text;
        Address want;
    } cases[] = {
        {"user@example.com", {"", "user@example.com"}},
        {"  user@example.com\t", {"", "user@example.com"}},  // blanks around are tolerated
        {"first.last+tag@mail.example.org", {"", "first.last+tag@mail.example.org"}},
        {"Some One <one@example.com>", {"Some One", "one@example.com"}},
        {"<one@example.com>", {"", "one@example.com"}},
        {" \"One, \\\"Two\\\"\" <x@y.example> ", {"One, \"Two\"", "x@y.example"}},
        {"张三 <z@example.cn>", {"张三", "z@example.cn"}},
        {"\"a b\"@example.com", {"", "\"a b\"@example.com"}},
        {"root@[127.0.0.1]", {"", "root@[127.0.0.1]"}},
        {"J.  R. Doe <j@example.com>", {"J. R. Doe", "j@example.com"}},
    };
    for (const auto& c : cases) {
        auto got = ParseAddress(c.text);
        // Must be an ASSERT: the lines below dereference got, which holds an address only on
        // success.
        ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message;
        EXPECT_EQ(got->name, c.want.name) << c.text;
        EXPECT_EQ(got->addr, c.want.addr) << c.text;
    }
}

TEST(MailAddress, RefusesAnythingButOneAddress) {
    // The cases are std::string so that "a@b\0c" keeps its five bytes; as a C string it would end
    // at "a@b" and test something else.
    const std::string cases[] = {
        "a@b\r\nBcc: x",  // header injection through a line break
        "a@b\nBcc: x@y",
        "a@b\rx",
        "Name\r\n <a@b.example>",
        std::string("a@b\0c", 5),    // control characters
        "a@b.example, c@d.example",  // two addresses where one is expected
        "a@b.example,c@d.example",
        "",
        "   ",
        "plain",
        "@example.com",
        "user@",
        "user@@example.com",
        ".user@example.com",
        "us..er@example.com",
        "user.@example.com",
        "us er@example.com",
        "user@exa mple.com",
        "user@-bad.example",
        "user@bad-.example",
        "user@a..example",
        "用户@example.cn",  // no non-ASCII in the addr-spec
        "user@例子.cn",
        "Name <a@b.example",  // unbalanced
        "Name a@b.example>",
        "<a@b.example> <c@d.example>",
        "A<b <c@d.example>",
        "Group: a@b.example;",
        "a@b.example (comment)",
        "\"unterminated@example.com",
        "\"x\" y@example.com",
        std::string(65, 'a') + "@example.com",  // local part over 64
    };
    for (const auto& text : cases) {
        auto got = ParseAddress(text);
        EXPECT_FALSE(got.ok()) << "accepted: " << text;
        // EXPECT does not stop the loop, so error() is read only when there is one.
        if (!got.ok()) {
            EXPECT_EQ(got.error().kind, utils::ErrorKind::kInvalid) << text;
            EXPECT_FALSE(got.error().message.empty()) << text;
        }
    }
}

// Plain ASCII names are quoted even when they need no quotes, with '"' and '\' escaped; names with
// non-ASCII text or line breaks become encoded words. "运维" is 6 UTF-8 bytes, hence 8 Base64
// characters without padding.
TEST(MailHeaders, DisplayNamesAreQuotedOrEncoded) {
    struct Case {
        std::string name, want;
    } cases[] = {
        {"Admin", "\"Admin\""},
        {"Ops \"Desk\" \\ A", R"("Ops \"Desk\" \\ A")"},
        {"Ops, Team", "\"Ops, Team\""},
        {"运维", "=?UTF-8?B?6L+Q57u0?="},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeDisplayName(c.name), c.want) << c.name;

    // A name with a line break cannot break the header: it goes out encoded.
    const std::string hostile = "x\r\nBcc: victim@example.com";
    const std::string encoded = EncodeDisplayName(hostile);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos) << encoded;
    // The name is kept whole, not stripped: decoding gives the line break back.
    EXPECT_EQ(DecodeWords(encoded), hostile);

    EXPECT_EQ(FormatAddress({"", "a@b.example"}), "a@b.example");
    EXPECT_EQ(FormatAddress({"Team", "a@b.example"}), "\"Team\" <a@b.example>");
}

// Short printable ASCII goes out as it is. A tab, non-ASCII text, excessive length or text that
// already looks like an encoded word forces encoding; the last would otherwise be decoded by a
// mail reader into something the sender did not write.
TEST(MailHeaders, SubjectsStayOnTheirHeader) {
    struct Case {
        std::string subject;
        bool encoded;
    } cases[] = {
        {"test", false},
        {"", false},
        {"Quarterly report: 3 items", false},
        {"测试邮件", true},
        {"tab\tinside", true},
        {"looks like =?UTF-8?B?eA==?= a word", true},
        {std::string(200, 'x'), true},  // too long for one line: folded
        {std::string(30, 'x') + "数据库实例已创建，请查收。数据库实例已创建，请查收。数据库实例已创建，请查收。", true},
    };
    for (const auto& c : cases) {
        auto got = EncodeSubject(c.subject);
        ASSERT_TRUE(got.ok()) << c.subject;
        if (!c.encoded) {
            EXPECT_EQ(*got, c.subject);
            continue;
        }
        EXPECT_EQ(DecodeWords(*got), c.subject) << *got;
        // Every line of the folded header keeps within 78 characters and continues with a blank.
        std::size_t start = 0;
        bool first = true;
        while (start <= got->size()) {
            std::size_t end = got->find("\r\n", start);
            std::string line = got->substr(start, end == std::string::npos ? std::string::npos : end - start);
            // The first line shares its row with "Subject: ", which is 9 characters, so it may use
            // only 69 of the 78.
            EXPECT_LE(line.size() + (first ? 9 : 0), 78u) << line;
            if (!first) {
                // The leading blank is what marks a continuation; without it a mail reader would
                // take the line as a new header.
                EXPECT_EQ(line.substr(0, 1), " ");
            }
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
            if (end == std::string::npos) break;
            start = end + 2;
            first = false;
        }
    }
    // Unlike display names, subjects with a line break are refused, not encoded.
    for (const char* bad : {"a\r\nBcc: x@y.example", "a\nb", "a\rb"}) {
        auto got = EncodeSubject(bad);
        EXPECT_FALSE(got.ok()) << bad;
    }
}

TEST(MailHeaders, DateIsRfc5322InUtc) {
    EXPECT_EQ(FormatDate(0), "Thu, 01 Jan 1970 00:00:00 +0000");
    EXPECT_EQ(FormatDate(1797325288), "Tue, 15 Dec 2026 09:01:28 +0000");
    // 2000 is divisible by 400, so it has a 29 February although it is a century year.
    EXPECT_EQ(FormatDate(951782400), "Tue, 29 Feb 2000 00:00:00 +0000");
}

TEST(MailHeaders, MessageIdsAreRandomAtTheSendersDomain) {
    const std::string a = NewMessageId("mail.example.com");
    const std::string b = NewMessageId("mail.example.com");
    // 32 hex digits are 128 bits. regex_match must cover the whole string, so nothing may surround
    // the angle brackets.
    EXPECT_TRUE(std::regex_match(a, std::regex("<[0-9a-f]{32}@mail\\.example\\.com>"))) << a;
    EXPECT_NE(a, b);
}

TEST(MailBody, Base64LinesRoundTrip) {
    // 57 bytes give exactly one full line of 76 characters (57 / 3 * 4); 58 bytes spill into a
    // second line, "cQ==".
    for (const std::string& data : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                    std::string(57, 'q'), std::string(58, 'q'), std::string(1000, '\xe4')}) {
        const std::string lines = Base64Lines(data);
        std::size_t start = 0;
        while (start < lines.size()) {
            const std::size_t end = lines.find("\r\n", start);
            ASSERT_NE(end, std::string::npos) << "last line without CRLF";
            EXPECT_LE(end - start, 76u);
            start = end + 2;
        }
        EXPECT_EQ(Decode64(lines), data) << data.size();
    }
}

TEST(MailMessage, ComposedTextHasTheHeadersAndTheBodyInBase64) {
    Message m;
    m.from = {"运维 Team", "ops@example.com"};
    m.to = {{"", "a@example.com"}, {"Bee", "b@example.org"}};
    m.subject = "实例通知";
    // The lone dot line would end the SMTP DATA phase if sent raw; the Base64 alphabet contains no
    // dot.
    m.html = "<h1>Hello</h1>\n<p>数据库已就绪</p>\n.\n";
    // A fixed date and message id make the composed text predictable, so the header block can be
    // compared as a whole.
    m.date = 0;
    m.message_id = "<0123@example.com>";
    auto text = Compose(m);
    ASSERT_TRUE(text.ok()) << text.error().message;

    const std::size_t split = text->find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    // split + 2 keeps the last header's own CRLF in head; split + 4 starts the body after the
    // empty line.
    const std::string head = text->substr(0, split + 2);
    const std::string body = text->substr(split + 4);
    // Every line ends with CRLF: no bare CR or LF anywhere.
    for (std::size_t i = 0; i < text->size(); ++i) {
        if ((*text)[i] == '\n') {
            ASSERT_TRUE(i > 0 && (*text)[i - 1] == '\r') << "bare LF at " << i;
        }
        if ((*text)[i] == '\r') {
            ASSERT_TRUE(i + 1 < text->size() && (*text)[i + 1] == '\n') << "bare CR at " << i;
        }
    }
    EXPECT_EQ(head,
              "From: =?UTF-8?B?6L+Q57u0IFRlYW0=?= <ops@example.com>\r\n"
              "To: a@example.com, \"Bee\" <b@example.org>\r\n"
              "Subject: =?UTF-8?B?5a6e5L6L6YCa55+l?=\r\n"
              "Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"
              "Message-ID: <0123@example.com>\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/html; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: base64\r\n");
    // The bare LFs in html survive because they travel inside the Base64.
    EXPECT_EQ(Decode64(body), m.html);

    // Many recipients fold the To header instead of one endless line.
    Message many = m;
    many.to.clear();
    // Twenty addresses plus separators come to 388 characters, far over one 78-character line.
    for (int i = 0; i < 20; ++i) many.to.push_back({"", "user" + std::to_string(i) + "@example.com"});
    auto folded = Compose(many);
    ASSERT_TRUE(folded.ok());
    // The + 2 skips the CRLF that anchors the match at a line start.
    const std::size_t to = folded->find("\r\nTo: ") + 2;
    const std::size_t subject = folded->find("\r\nSubject: ");
    const std::string to_header = folded->substr(to, subject - to);
    std::size_t start = 0, lines = 0;
    while (start < to_header.size()) {
        std::size_t end = to_header.find("\r\n", start);
        // to_header stops before the CRLF ahead of Subject, so its last line has none to find.
        if (end == std::string::npos) end = to_header.size();
        EXPECT_LE(end - start, 78u);
        ++lines;
        start = end + 2;
    }
    EXPECT_GT(lines, 1u);
    // Finding each address whole shows that folds fall between addresses. user1 cannot match
    // inside user11 because '@' must follow the number.
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(to_header.find("user" + std::to_string(i) + "@example.com"), std::string::npos);

    Message injected = m;
    injected.subject = "hi\r\nBcc: victim@example.com";
    EXPECT_FALSE(Compose(injected).ok());
    Message nobody = m;
    // A message needs at least one recipient.
    nobody.to.clear();
    EXPECT_FALSE(Compose(nobody).ok());
}

}  // namespace
