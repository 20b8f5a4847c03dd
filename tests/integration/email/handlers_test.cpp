// The mail plug-in's routes on an engine built here, installed as start-up installs them (its own audit step
// included, over a scratch primary database), sending to a real SMTP server on loopback.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "initialize/router.h"
#include "middleware/groups.h"
#include "global/global.h"
#include "integration/email/smtp_peer.h"
#include "model/system/sys_operation_record.h"
#include "platform/http/engine.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"
#include "plugin/email/main.h"
#include "support/error_log.h"
#include "support/scratch_db.h"
#include "support/test_assembly.h"
#include "utils/claims.h"

namespace {

using namespace mailtest;
using dbtest::Kind;
using dbtest::ScratchDb;
using plugin::email::config::Email;

// Sends mail through the plug-in's HTTP routes to a local SMTP peer and checks the reply, the log,
// the audit rows and the message as received. SetUp starts the peer and publishes a database and
// an error log as globals. A test then takes working settings from Settings, changes what it
// needs, builds an engine with Install and calls it with Post, in that order. The peer, log and
// database last for the whole test while Install replaces the engine, so counts add up across the
// cases of one test.
struct Reply {
    int status = 0;
    int code = -1;
    std::string msg;
};

class MailRoutes : public testing::Test {
protected:
    // Certificates come first because Settings later hands their CA file to the plug-in. A peer
    // port of 0 means that the peer did not start, and its output is shown as the reason.
    void SetUp() override {
        ASSERT_TRUE(TestCerts().error.empty()) << TestCerts().error;
        peer_ = std::make_unique<SmtpPeer>(SmtpPeer::Options{"starttls"});
        ASSERT_NE(peer_->port(), 0) << peer_->Output();
        db_ = std::make_unique<ScratchDb>(Kind::MySQL);
        handle_ = db_->Open();
        sql::AutoMigrate<model::system::SysOperationRecord>(*handle_);
        global::SetPrimaryDB(handle_);
        log_ = std::make_shared<testsupport::ErrorLog>();
        global::SetLog(log_);
    }
    void TearDown() override {
        global::SetPrimaryDB(nullptr);
        // The check is needed because SetUp can stop at an early ASSERT, before the handle is
        // opened, and TearDown runs even then.
        if (handle_) handle_->Close();
    }

    // A baseline that delivers successfully against the peer. Tests change single fields of the
    // returned copy, so a failure can be tied to that field.
    Email Settings() const {
        Email e;
        e.to = "admin@rcpt.example";
        e.from = kUser;
        e.secret = kPassword;
        e.host = "127.0.0.1";
        e.port = peer_->port();
        e.nickname = "Mail Test";
        // The peer's certificate comes from the test CA, so the client is given that CA to check
        // it against.
        e.ca_file = TestCerts().ca.string();
        return e;
    }

    // An engine with the plug-in installed the way start-up installs it, on a group whose first step stands in for
    // the token check (the claims of a signed-in user, which the audit step records).
    void Install(Email settings) {
        // Each call starts from an empty engine, so the routes and settings of an earlier Install
        // are gone.
        engine_ = std::make_unique<http::Engine>();
        http::RouterGroup group = engine_->Group(
            "",
            [](http::Context& c) {
                // The claims have to be set before the audit step that follows, which takes the
                // user id 7 from them.
                utils::CustomClaims claims;
                claims.ID = 7;
                c.Set(utils::kClaimsKey, claims);
            },
            middleware::AuditsInto(global::Facilities(), testsupport::SystemServices().operation_record_service));
        initialize::PluginInit(group, {plugin::email::CreateEmailPlug(std::move(settings), global::Facilities())});
    }

    Reply Post(const std::string& path, const std::string& body, const std::string& type = "application/json") {
        http::LocalRequest r;
        r.method = "POST";
        r.target = path;
        r.body = body;
        r.headers = {{"Content-Type", type}};
        const auto answer = engine_->Perform(r);
        Reply out;
        out.status = answer.status;
        // With exceptions turned off, bad JSON yields a discarded value that is not an object, so
        // it reaches the else branch instead of throwing.
        const auto j = nlohmann::json::parse(answer.body, nullptr, false);
        if (j.is_object()) {
            out.code = j.value("code", -1);
            out.msg = j.value("msg", "");
        } else {
            // The raw body is kept in the message, so a failed comparison prints what the server
            // actually answered; code stays at -1.
            out.msg = "<not an envelope: " + answer.body + ">";
        }
        return out;
    }

    std::unique_ptr<SmtpPeer> peer_;
    std::unique_ptr<ScratchDb> db_;
    std::shared_ptr<sql::Database> handle_;
    std::shared_ptr<testsupport::ErrorLog> log_;
    std::unique_ptr<http::Engine> engine_;
};

// Walks through accepted and refused messages on both routes. The test route takes its recipient
// from the settings, while the send route takes it from the body: its bad address fails although
// the setting is valid.
TEST_F(MailRoutes, AnswersAndWhatReachedTheServer) {
    const std::string pair = "one@rcpt.example,two@rcpt.example";
    struct Case {
        std::string name;
        std::string to_setting;  // email.to
        std::string path;
        std::string body;
        bool sent;
        std::vector<std::string> rcpt;
    } cases[] = {
        {"test message", "admin@rcpt.example", "/email/emailTest", "", true, {"admin@rcpt.example"}},
        // The test message's recipient is one single address: a list is a bad address.
        {"test message to a list", pair, "/email/emailTest", "", false, {}},
        {"test message to a bad address", "a@b\r\nBcc: x@evil.example", "/email/emailTest", "", false, {}},
        {"send to a list",
         pair,
         "/email/sendEmail",
         nlohmann::json{{"to", pair}, {"subject", "s"}, {"body", "<p>b</p>"}}.dump(),
         true,
         {"one@rcpt.example", "two@rcpt.example"}},
        {"send to a bad address",
         "x@rcpt.example",
         "/email/sendEmail",
         nlohmann::json{{"to", "a@b\r\nBcc: x@evil.example"}, {"subject", "s"}, {"body", "b"}}.dump(),
         false,
         {}},
        {"send with a line break in the subject",
         "x@rcpt.example",
         "/email/sendEmail",
         nlohmann::json{{"to", "a@rcpt.example"}, {"subject", "s\r\nBcc: x@evil.example"}, {"body", "b"}}.dump(),
         false,
         {}},
    };
    // Running totals, because the peer and the log are not reset between cases. With these six
    // cases they end at two deliveries and four failures.
    std::size_t delivered = 0;
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Email settings = Settings();
        settings.to = c.to_setting;
        Install(settings);
        const Reply r = Post(c.path, c.body);
        // A failed send is still HTTP 200; the outcome is carried by the code in the envelope, 0
        // or 7.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.code, c.sent ? 0 : 7);
        EXPECT_EQ(r.msg, c.sent ? "发送成功" : "发送失败");
        if (!c.sent) ++failures;
        EXPECT_EQ(log_->Count("发送失败!"), failures);
        const auto messages = peer_->Messages();
        if (c.sent) {
            // The counter is raised inside the assertion, which evaluates its arguments once: the
            // first delivery expects 1 message and the second expects 2.
            ASSERT_EQ(messages.size(), ++delivered);
            EXPECT_EQ(messages.back().rcpt_tos, c.rcpt);
            EXPECT_TRUE(messages.back().tls);
            const Parsed p = Parse(messages.back().content);
            // The header is rebuilt with a comma and a space between addresses, although the
            // request separates them with a bare comma.
            std::string to_header;
            for (const auto& a : c.rcpt) to_header += (to_header.empty() ? "" : ", ") + a;
            EXPECT_EQ(p.Header("To"), to_header);
        } else {
            // A refused message must leave the peer's count unchanged, so no part of it was
            // delivered under another recipient.
            EXPECT_EQ(messages.size(), delivered);
        }
    }
    // Every failure was logged with its reason in the field `error`.
    for (const auto& line : log_->Lines()) {
        EXPECT_TRUE(line.starts_with("发送失败! error=")) << line;
        // Being longer than the prefix means that some reason text follows it.
        EXPECT_GT(line.size(), std::string("发送失败! error=").size()) << line;
    }
    // Both routes are audited: one stored record per request, with the signed-in user.
    EXPECT_EQ(db_->Column("SELECT path FROM sys_operation_records").size(), std::size(cases));
    for (const auto& user : db_->Column("SELECT user_id FROM sys_operation_records")) EXPECT_EQ(user, "7");
}

// Checks how the nickname shapes the From header while the envelope sender stays the bare address.
TEST_F(MailRoutes, TheTestMessageAsReceived) {
    // A plain nickname is quoted and a non-ASCII one becomes a Base64 encoded word: the two
    // characters of the last case are six UTF-8 bytes, which give the eight Base64 characters
    // between the markers.
    struct Case {
        std::string nickname;
        std::string from_header;
    } cases[] = {
        {"Mail Test", "\"Mail Test\" <sender@mail.example>"},
        {"", "sender@mail.example"},  // no nickname: the bare sender address
        {"运维", "=?UTF-8?B?6L+Q57u0?= <sender@mail.example>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nickname);
        Email settings = Settings();
        settings.nickname = c.nickname;
        Install(settings);
        ASSERT_EQ(Post("/email/emailTest", "").msg, "发送成功");
        // The peer keeps the messages of earlier cases, so the newest one is at the back.
        const auto messages = peer_->Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.back().mail_from, kUser);
        const Parsed p = Parse(messages.back().content);
        EXPECT_EQ(p.Header("From"), c.from_header);
        EXPECT_EQ(p.Header("To"), "admin@rcpt.example");
        EXPECT_EQ(p.Header("Subject"), "test");
        EXPECT_EQ(Decode64(p.body), "test");
    }
}

// Checks the complete wire format of one HTML message: line endings, header order, encodings and a
// body that survives unchanged.
TEST_F(MailRoutes, ASentMessageAsReceived) {
    Install(Settings());
    // The body includes a line holding only a dot, which would end the data in SMTP if sent as it
    // is, and bare line feeds, which mail does not allow. Base64 keeps both out of the transmitted
    // text.
    const std::string html = "<h1>实例已创建</h1>\n<p>a &amp; b</p>\n.\n<p>end</p>";
    const std::string subject = "数据库通知: instance ready";
    const Reply r =
        Post("/email/sendEmail",
             nlohmann::json{{"to", "Ops Desk <ops@rcpt.example>"}, {"subject", subject}, {"body", html}}.dump());
    ASSERT_EQ(r.msg, "发送成功");
    const auto messages = peer_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    const std::string& raw = messages[0].content;
    // Each line feed has to follow a carriage return. Testing i > 0 first keeps the look back from
    // reading before the start.
    for (std::size_t i = 0; i < raw.size(); ++i)
        if (raw[i] == '\n') {
            ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "bare LF at " << i;
        }
    const Parsed p = Parse(raw);
    std::vector<std::string> names;
    // Comparing the full list of names fixes their order and also catches an extra, missing or
    // repeated header.
    for (const auto& h : p.headers) names.push_back(h.first);
    EXPECT_EQ(names, (std::vector<std::string>{"From", "To", "Subject", "Date", "Message-ID", "MIME-Version",
                                               "Content-Type", "Content-Transfer-Encoding"}));
    EXPECT_EQ(p.Header("From"), "\"Mail Test\" <sender@mail.example>");
    EXPECT_EQ(p.Header("To"), "\"Ops Desk\" <ops@rcpt.example>");
    // The display name belongs to the header only; the envelope recipient is the bare address.
    EXPECT_EQ(messages[0].rcpt_tos, std::vector<std::string>{"ops@rcpt.example"});
    std::string decoded_subject;
    static const std::regex word(R"(=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=)");
    const std::string s = p.Header("Subject");
    // A long subject may be split into several encoded words, so the decoded pieces are joined
    // without the space between them. Text left outside an encoded word would be missing here and
    // fail the comparison.
    for (auto it = std::sregex_iterator(s.begin(), s.end(), word); it != std::sregex_iterator(); ++it)
        decoded_subject += Decode64((*it)[1]);
    EXPECT_EQ(decoded_subject, subject) << s;
    EXPECT_TRUE(std::regex_match(
        p.Header("Date"),
        std::regex(
            R"((Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d{2} (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d{2}:\d{2}:\d{2} \+0000)")))
        << p.Header("Date");
    // The id is 32 lowercase hex digits followed by the domain of the sender address.
    EXPECT_TRUE(std::regex_match(p.Header("Message-ID"), std::regex(R"(<[0-9a-f]{32}@mail\.example>)")))
        << p.Header("Message-ID");
    EXPECT_EQ(p.Header("MIME-Version"), "1.0");
    EXPECT_EQ(p.Header("Content-Type"), "text/html; charset=UTF-8");
    EXPECT_EQ(p.Header("Content-Transfer-Encoding"), "base64");
    EXPECT_EQ(Decode64(p.body), html);

    // A second message has an id of its own.
    ASSERT_EQ(
        Post("/email/sendEmail", nlohmann::json{{"to", "ops@rcpt.example"}, {"subject", "x"}, {"body", "y"}}.dump())
            .msg,
        "发送成功");
    const auto again = peer_->Messages();
    ASSERT_EQ(again.size(), 2u);
    // Both messages come from the same installed plug-in, so an id fixed at install time would
    // fail here.
    EXPECT_NE(Parse(again[1].content).Header("Message-ID"), p.Header("Message-ID"));
}

// A body that cannot be decoded is answered with a decoding message, and no sending is attempted.
TEST_F(MailRoutes, BodiesThatCannotBeDecodedAnswerTheDecodersText) {
    Install(Settings());
    // Where the JSON broke, never the parser's own error numbers.
    auto parser_text = [](const std::string& body) {
        // The expected byte position is taken from the JSON library itself, so the test does not
        // hard-code where parsing stops. The fallback return makes an input that parses after all
        // fail visibly.
        try {
            auto parsed = nlohmann::json::parse(body);
            return std::string("<parsed: ") + parsed.dump() + ">";
        } catch (const nlohmann::json::parse_error& e) {
            return "the body is not valid JSON (at byte " + std::to_string(e.byte) + ")";
        }
    };
    // The inputs are form data, an object that is never closed, an empty body and a number where
    // text is required. The empty body has its own answer, EOF, instead of a parse position.
    struct Case {
        std::string body;
        std::string want;  // empty: any text that is not the sending failure
    } cases[] = {
        {"to=a@rcpt.example&subject=s", parser_text("to=a@rcpt.example&subject=s")},
        {"{\"to\": \"a@rcpt.example\"", parser_text("{\"to\": \"a@rcpt.example\"")},
        {"", "EOF"},
        {"{\"to\": 5, \"subject\": \"s\", \"body\": \"b\"}", ""},  // a member of the wrong type
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Reply r = Post("/email/sendEmail", c.body);
        EXPECT_EQ(r.code, 7);
        // The wrong-type case does not fix the wording; the checks below only require a message
        // other than the sending failure.
        if (!c.want.empty()) {
            EXPECT_EQ(r.msg, c.want);
        }
        EXPECT_FALSE(r.msg.empty());
        EXPECT_NE(r.msg, "发送失败");
    }
    EXPECT_TRUE(peer_->Messages().empty());
    // The log has no sending failure either, which shows that these requests ended before the send
    // step.
    EXPECT_EQ(log_->Count("发送失败!"), 0);
}

// Three different connection problems must look the same to the caller, with the details going to
// the log.
TEST_F(MailRoutes, FailuresOfTheConnectionAnswerTheSameWay) {
    struct Case {
        std::string name;
        Email settings;
    } cases[] = {
        {"nobody listening", Settings()}, {"wrong password", Settings()}, {"TLS to a STARTTLS port", Settings()}};
    // Each case breaks one thing: a port nobody listens on, a password the peer does not accept,
    // and TLS from the first byte on a port that begins in plain text and upgrades later.
    cases[0].settings.port = testsupport::FreePort();
    cases[1].settings.secret = "not-the-password";
    cases[2].settings.is_ssl = true;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(c.settings);
        const Reply r = Post("/email/emailTest", "");
        EXPECT_EQ(r.code, 7);
        EXPECT_EQ(r.msg, "发送失败");
        // Each case adds exactly one log line of this kind, so the count goes 1, 2, 3.
        EXPECT_EQ(log_->Count("发送失败!"), ++n);
    }
    EXPECT_TRUE(peer_->Messages().empty());
    // The reasons are logged, but the configured password must not appear in any of the lines.
    for (const auto& line : log_->Lines()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
}

TEST_F(MailRoutes, SettingsAreTheCopyTakenAtInstall) {
    // Installed from the server configuration, as start-up does; a later configuration change does not reach it.
    global::UpdateConfig([&](config::Server& s) {
        s.email.to = "admin@rcpt.example";
        s.email.from = kUser;
        s.email.secret = kPassword;
        s.email.host = "127.0.0.1";
        s.email.port = peer_->port();
        s.email.ca_file = TestCerts().ca.string();
    });
    // FromServer builds the plug-in's settings from the configuration as it is at this moment; the
    // update below comes after that.
    Install(plugin::email::config::FromServer(global::Config()->email));
    // Both the port and the recipient are changed. Reading the new port would make the send fail,
    // and reading the new recipient would show up in the delivered envelope.
    global::UpdateConfig([&](config::Server& s) {
        s.email.port = testsupport::FreePort();
        s.email.to = "changed@rcpt.example";
    });
    ASSERT_EQ(Post("/email/emailTest", "").msg, "发送成功");
    const auto messages = peer_->Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rcpt_tos, std::vector<std::string>{"admin@rcpt.example"});
}

}  // namespace
