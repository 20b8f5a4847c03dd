// Sending over real SMTP connections on loopback: plain text to this machine, STARTTLS, TLS from the first byte,
// certificate checks, the password kept off unencrypted connections to other hosts, and addresses checked before
// anything is sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/email/smtp_peer.h"
#include "plugin/email/config/email.h"
#include "config/server.h"
#include "global/global.h"
#include "plugin/email/utils/email.h"

namespace {

using namespace mailtest;
using plugin::email::config::Email;
namespace mail = plugin::email::utils;

// The outbound limits of the running configuration, as the plug-in sends with.
utils::OutboundLimits Limits() { return utils::Outbound(*global::Config()); }

class MailSend : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TestCerts().error.empty()) << TestCerts().error; }

    static Email Settings(const SmtpPeer& peer, const std::string& host) {
        Email e;
        e.from = kUser;
        e.secret = kPassword;
        e.host = host;
        e.port = peer.port();
        e.nickname = "Mail Test";
        e.ca_file = TestCerts().ca.string();
        return e;
    }
};

TEST_F(MailSend, TransportsAndTheirRefusals) {
    struct Case {
        std::string name;
        SmtpPeer::Options peer;
        std::string host;  // the host the client is given
        bool is_ssl;
        bool trust_test_ca;
        std::string password;
        bool delivered;
        bool over_tls;  // when delivered: the message went over TLS
        int auths;      // AUTH attempts the server saw
    } cases[] = {
        {"plain to 127.0.0.1 with AUTH", {"plain"}, "127.0.0.1", false, true, kPassword, true, false, 1},
        {"plain to localhost", {"plain"}, "localhost", false, true, kPassword, true, false, 1},
        {"wrong password", {"plain"}, "127.0.0.1", false, true, "wrong", false, false, 1},
        {"STARTTLS offered: upgraded", {"starttls"}, "127.0.0.1", false, true, kPassword, true, true, 1},
        {"STARTTLS with an untrusted certificate", {"starttls"}, "127.0.0.1", false, false, kPassword, false, false, 0},
        {"STARTTLS certificate for another name",
         {"starttls", "127.0.0.1", true},
         "127.0.0.1",
         false,
         true,
         kPassword,
         false,
         false,
         0},
        {"implicit TLS with the test CA", {"tls"}, "127.0.0.1", true, true, kPassword, true, true, 1},
        {"implicit TLS to localhost", {"tls"}, "localhost", true, true, kPassword, true, true, 1},
        {"implicit TLS without the test CA", {"tls"}, "127.0.0.1", true, false, kPassword, false, false, 0},
        {"implicit TLS certificate for another name",
         {"tls", "127.0.0.1", true},
         "127.0.0.1",
         true,
         true,
         kPassword,
         false,
         false,
         0},
        {"plain client against a TLS-only port", {"tls"}, "127.0.0.1", false, true, kPassword, false, false, 0},
        {"TLS client against a plain server", {"plain"}, "127.0.0.1", true, true, kPassword, false, false, 0},
        // 127.0.0.2 is loopback too but not this machine's name for itself: the password must not go out in
        // plain text, so without STARTTLS nothing is sent; with STARTTLS it goes over TLS.
        {"other host without STARTTLS", {"plain", "127.0.0.2"}, "127.0.0.2", false, true, kPassword, false, false, 0},
        {"other host with STARTTLS", {"starttls", "127.0.0.2"}, "127.0.0.2", false, true, kPassword, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpPeer peer(c.peer);
        ASSERT_NE(peer.port(), 0) << peer.Output();
        Email settings = Settings(peer, c.host);
        settings.is_ssl = c.is_ssl;
        settings.secret = c.password;
        if (!c.trust_test_ca) settings.ca_file.clear();  // the system store does not know the test authority

        auto sent = mail::Send(settings, Limits(), {"to@rcpt.example"}, "transport", "<p>hello</p>");
        const auto messages = peer.Messages();
        const auto auths = peer.Auths();
        EXPECT_EQ(sent.ok(), c.delivered) << (sent.ok() ? "" : sent.error().message);
        ASSERT_EQ(messages.size(), c.delivered ? 1u : 0u);
        EXPECT_EQ(static_cast<int>(auths.size()), c.auths);
        for (const auto& a : auths) {
            EXPECT_EQ(a.mechanism, "PLAIN");
            EXPECT_EQ(a.login, kUser);
            // The password only ever travels in plain text to this machine itself.
            if (c.host != "127.0.0.1" && c.host != "localhost") {
                EXPECT_TRUE(a.tls);
            }
        }
        if (c.delivered) {
            EXPECT_EQ(messages[0].tls, c.over_tls);
            EXPECT_EQ(messages[0].mail_from, kUser);
            EXPECT_EQ(messages[0].rcpt_tos, std::vector<std::string>{"to@rcpt.example"});
        } else {
            EXPECT_FALSE(sent.error().message.empty());
            EXPECT_EQ(sent.error().message.find(kPassword), std::string::npos) << "the password leaked into the error";
        }
    }
}

TEST_F(MailSend, BadAddressesFailTheWholeSendBeforeConnecting) {
    SmtpPeer peer({"plain"});
    ASSERT_NE(peer.port(), 0) << peer.Output();
    const Email settings = Settings(peer, "127.0.0.1");
    const std::vector<std::vector<std::string>> cases = {
        {"a@b\r\nBcc: x"},
        {"a@b\r\nBcc: x@evil.example"},
        {"ok@rcpt.example", "a@b\r\nBcc: x@evil.example"},  // one bad address fails the others too
        {"ok@rcpt.example", ""},
        {"two@rcpt.example, three@rcpt.example"},
        {},
    };
    for (const auto& to : cases) {
        auto sent = mail::Send(settings, Limits(), to, "s", "b");
        EXPECT_FALSE(sent.ok()) << (to.empty() ? "(none)" : to[0]);
    }
    EXPECT_TRUE(peer.Messages().empty());
    EXPECT_TRUE(peer.Auths().empty());

    // Settings that cannot make a sender, a line break in the subject: refused the same way.
    struct Bad {
        std::string name;
        Email settings;
        std::string subject;
    } bad[] = {
        {"sender with a line break", settings, "s"},
        {"sender with a name", settings, "s"},
        {"host with a path", settings, "s"},
        {"port out of range", settings, "s"},
        {"subject with a line break", settings, "hi\r\nBcc: x@evil.example"},
    };
    bad[0].settings.from = "sender@mail.example\r\nBcc: x@evil.example";
    bad[1].settings.from = "Sender <sender@mail.example>";
    bad[2].settings.host = "127.0.0.1/x";
    bad[3].settings.port = 70000;
    for (const auto& b : bad) {
        auto sent = mail::Send(b.settings, Limits(), {"to@rcpt.example"}, b.subject, "b");
        EXPECT_FALSE(sent.ok()) << b.name;
    }
    EXPECT_TRUE(peer.Messages().empty());
    EXPECT_TRUE(peer.Auths().empty());
}

TEST_F(MailSend, RecipientsAreSplitAtEveryComma) {
    SmtpPeer peer({"plain"});
    ASSERT_NE(peer.port(), 0) << peer.Output();
    struct Case {
        std::string to;
        std::vector<std::string> rcpt;  // empty: refused
    } cases[] = {
        {"one@rcpt.example", {"one@rcpt.example"}},
        {"one@rcpt.example,two@rcpt.example", {"one@rcpt.example", "two@rcpt.example"}},
        {" one@rcpt.example , Two <two@rcpt.example>", {"one@rcpt.example", "two@rcpt.example"}},
        {"one@rcpt.example,", {}},
        {",one@rcpt.example", {}},
        {"", {}},
    };
    std::size_t delivered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        auto sent = mail::Email(Settings(peer, "127.0.0.1"), Limits(), c.to, "split", "<b>x</b>");
        EXPECT_EQ(sent.ok(), !c.rcpt.empty());
        if (c.rcpt.empty()) continue;
        const auto messages = peer.Messages();
        ASSERT_EQ(messages.size(), ++delivered);
        EXPECT_EQ(messages.back().rcpt_tos, c.rcpt);
    }
}

}  // namespace
