// The mail routes through the real binary: installed at start from the configuration's email section, behind the
// token and policy checks, audited, sending to a real SMTP server on loopback.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "integration/console_access/console_fixture.h"
#include "integration/email/smtp_peer.h"
#include "model/system/sys_operation_record.h"
#include "platform/sql/database.h"
#include "platform/sql/migrator.h"

namespace {

using namespace consoletest;
using namespace mailtest;

// The test watches the sending from the outside: HTTP answers come from the server process, while
// deliveries are read back from the peer's record folder and audit rows from the database. The
// peer has to be running before the configuration is written, because its port goes into the email
// section.
TEST(MailServer, RoutesNeedATokenAndARuleAndSendWithTheConfiguredAccount) {
    ASSERT_TRUE(TestCerts().error.empty()) << TestCerts().error;
    SmtpPeer peer({"starttls"});
    ASSERT_NE(peer.port(), 0) << peer.Output();
    ScratchDb db(Kind::MySQL);
    const std::string email = "{to: admin@rcpt.example, port: " + std::to_string(peer.port()) + ", from: " + kUser +
                              ", host: 127.0.0.1, is-ssl: false, secret: " + kPassword +
                              ", nickname: Ops, ca-file: " + srvtest::Q(TestCerts().ca.string()) + "}";
    ServerDir dir(Primary(db, {{"email", email}}));
    {
        // The audit table is created and the handle closed before the server starts; the last
        // check reads its rows from sys_operation_records.
        auto handle = db.Open();
        sql::AutoMigrate<model::system::SysOperationRecord>(*handle);
        handle->Close();
    }
    // Both mail routes are granted to role 888 alone, so the token built with role 1 passes the
    // token check and stops at the policy check.
    auto child = StartWithRules(dir, db, {{"888", "/email/emailTest", "POST"}, {"888", "/email/sendEmail", "POST"}});
    ASSERT_NE(child, nullptr);

    const std::string pair = "one@rcpt.example,two@rcpt.example";
    const std::string send = nlohmann::json{{"to", pair}, {"subject", "hello"}, {"body", "<p>hi</p>"}}.dump();
    struct Case {
        std::string name, path, token, body;
        int code;
        // An empty msg means the text is not compared, just the code.
        std::string msg;
        std::vector<std::string> rcpt;  // empty: nothing sent
    } cases[] = {
        {"no token", "/email/emailTest", "", "{}", 7, "", {}},
        {"no rule for the role", "/email/sendEmail", Token({.role = 1}), send, 7, "权限不足", {}},
        {"test message", "/email/emailTest", Token({}), "{}", 0, "发送成功", {"admin@rcpt.example"}},
        {"send to two", "/email/sendEmail", Token({}), send, 0, "发送成功", {"one@rcpt.example", "two@rcpt.example"}},
        {"not JSON", "/email/sendEmail", Token({}), "to=x", 7, "", {}},
    };
    // The peer keeps its messages across cases, so this is a running total: 0 through the two
    // refusals, 1 after the test message, 2 after the send to two. The malformed body must leave
    // it at 2.
    std::size_t delivered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = Call(dir, "POST", c.path, c.token, c.body);
        // Refusals answer HTTP 200 too; the outcome is in the envelope's code, 0 for success and 7
        // for failure.
        EXPECT_EQ(r.http.status, 200) << r.http.body;
        EXPECT_EQ(r.body.value("code", -1), c.code) << r.http.body;
        if (!c.msg.empty()) {
            EXPECT_EQ(r.body.value("msg", ""), c.msg) << r.http.body;
        }
        const auto messages = peer.Messages();
        if (c.rcpt.empty()) {
            EXPECT_EQ(messages.size(), delivered);
            continue;
        }
        // Fatal on mismatch, because back() on an empty vector is undefined.
        ASSERT_EQ(messages.size(), ++delivered);
        EXPECT_EQ(messages.back().rcpt_tos, c.rcpt);
        EXPECT_TRUE(messages.back().tls);
        EXPECT_EQ(Parse(messages.back().content).Header("From"), "\"Ops\" <sender@mail.example>");
    }
    // The answered requests behind the policy check were audited.
    const auto paths = db.Column("SELECT path FROM sys_operation_records ORDER BY id");
    // The requests without a token or a rule leave no row. The one with a malformed body does,
    // which accounts for the second /email/sendEmail.
    EXPECT_EQ(paths, (std::vector<std::string>{"/email/emailTest", "/email/sendEmail", "/email/sendEmail"}));
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(20s), 0) << Output(*child);
}

}  // namespace
