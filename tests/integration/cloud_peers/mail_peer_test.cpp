/*
 * Sends mails through the DirectMail client and compares the outcome it returns with what the peer
 * received. Each fixture test has its own peer, so the recorded mails are those of that test. Some
 * tests let the peer judge the signature, others script a status and body to see how the client
 * reads them. The same rule holds throughout: HTTP status 200 alone means success, other statuses
 * become the error text, and a call without any answer reports status 0.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "peers.h"
#include "platform/aliyun/directmail.h"

// DirectMail requests against a peer that re-signs each one with @alicloud/pop-core and records the mails.

namespace {

using json = nlohmann::json;

constexpr const char* kKeyId = "LTAItestkey";
// The plus, slash, equals and ampersand would change if the secret were encoded before it is used
// as the signing key.
constexpr const char* kSecret = "mail+secret/with=odd&chars";

class MailPeer : public ::testing::Test {
protected:
    void SetUp() override {
        peer_ = std::make_unique<peers::Peer>(
            "mail-peer.js", std::vector<std::string>{"--access-key-id", kKeyId, "--access-key-secret", kSecret});
    }
    // Tests replace only the secret; address, key id and sender stay as the peer expects them.
    aliyun::DirectMailSettings Settings(const std::string& secret = kSecret) const {
        return {peer_->url(), kKeyId, secret, "noreply@mail.example.com"};
    }
    json Mails() const { return json::parse(peer_->Control("GET", "/__mails")); }

    std::unique_ptr<peers::Peer> peer_;
};

// The subject and body mix characters on which URL encoders disagree: doubled spaces, an asterisk,
// a tilde, quotes, percent and ampersand, and Chinese text. The peer signs the request again, so
// one character encoded differently would get the mail refused.
TEST_F(MailPeer, SignedMailIsAcceptedAndCarriesEveryParameter) {
    aliyun::MailMessage mail{"user+tag@example.com", "Tarnwick  注册验证码 *~!'()",
                             "<h1>注册验证码：123456</h1><p a=\"b&c\">50% + 1</p>"};
    aliyun::SendOutcome outcome = aliyun::SendSingleMail(Settings(), mail);
    ASSERT_TRUE(outcome.ok) << outcome.error << " " << outcome.response_body << peer_->Stderr();
    EXPECT_EQ(outcome.http_status, 200);
    EXPECT_TRUE(outcome.error.empty());

    json mails = Mails();
    ASSERT_EQ(mails.size(), 1u);
    const json& m = mails[0];
    // The exact count catches a parameter that is added or dropped without being named in the
    // checks below.
    EXPECT_EQ(m.size(), 17u) << m.dump();
    EXPECT_EQ(m["Action"], "SingleSendMail");
    EXPECT_EQ(m["AccountName"], "noreply@mail.example.com");
    EXPECT_EQ(m["ToAddress"], mail.to_address);
    EXPECT_EQ(m["Subject"], mail.subject);
    EXPECT_EQ(m["HtmlBody"], mail.html_body);
    EXPECT_EQ(m["TextBody"], "TextBody");
    EXPECT_EQ(m["FromAlias"], "Tarnwick");
    EXPECT_EQ(m["AccessKeyId"], kKeyId);
    // The time must end in the numeric offset +0000, not in Z, and regex_match covers the whole
    // string, so nothing may follow it.
    EXPECT_TRUE(
        std::regex_match(m["Timestamp"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\+0000)")))
        << m["Timestamp"];
}

// The error is only the status as text. The reason given by the service stays in response_body, so
// a caller who wants it must look there.
TEST_F(MailPeer, WrongSecretIsRefusedWithItsStatus) {
    aliyun::SendOutcome outcome = aliyun::SendSingleMail(Settings("not-the-secret"), {"a@example.com", "s", "b"});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.http_status, 400);
    EXPECT_EQ(outcome.error, "400");
    EXPECT_NE(outcome.response_body.find("SignatureDoesNotMatch"), std::string::npos) << outcome.response_body;
    EXPECT_TRUE(Mails().empty());
}

// Timestamps have a resolution of one second, so two quick sends may carry the same one and only
// the nonce keeps the requests apart.
TEST_F(MailPeer, TwoMailsInOneSecondHaveTheirOwnNonces) {
    ASSERT_TRUE(aliyun::SendSingleMail(Settings(), {"a@example.com", "one", "1"}).ok);
    ASSERT_TRUE(aliyun::SendSingleMail(Settings(), {"a@example.com", "two", "2"}).ok);
    json mails = Mails();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_NE(mails[0]["SignatureNonce"], mails[1]["SignatureNonce"]);
}

// One scripted answer and the outcome expected from it; error stays empty when ok is true.
struct StatusCase {
    const char* name;
    int status;
    const char* body;
    bool ok;
    const char* error;
};

class MailPeerStatus : public MailPeer, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(MailPeerStatus, OnlyStatus200IsSuccess) {
    const StatusCase& c = GetParam();
    peer_->Control("POST", "/__script", json{{"status", c.status}, {"body", c.body}}.dump());
    aliyun::SendOutcome outcome = aliyun::SendSingleMail(Settings(), {"a@example.com", "s", "b"});
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(outcome.http_status, c.status);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(outcome.response_body, c.body);
}

// The edges lie on both sides: a 200 whose body names an error still counts as sent, while a 201
// does not. An empty body with 503 must be passed on as empty.
INSTANTIATE_TEST_SUITE_P(Cases, MailPeerStatus,
                         ::testing::Values(StatusCase{"OkWhateverTheBodySays", 200,
                                                      R"({"Code":"InvalidMailAddress.NotFound"})", true, ""},
                                           StatusCase{"Forbidden", 403, R"({"Code":"Forbidden.RAM"})", false, "403"},
                                           StatusCase{"Unavailable", 503, "", false, "503"},
                                           StatusCase{"CreatedIsNotOk", 201, "{}", false, "201"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The body is 65 * 1024 = 66560 bytes, just past the cap of 65536. Dropping it must not turn a 200
// into a failure or hide the status of a 403.
TEST_F(MailPeer, AnswerOverTheCapIsDecidedByItsStatus) {
    for (int status : {200, 403}) {
        SCOPED_TRACE(status);
        peer_->Control("POST", "/__script", json{{"status", status}, {"body", std::string(65 * 1024, 'x')}}.dump());
        aliyun::SendOutcome outcome = aliyun::SendSingleMail(Settings(), {"a@example.com", "s", "b"});
        EXPECT_EQ(outcome.ok, status == 200);
        EXPECT_EQ(outcome.http_status, status);
        EXPECT_EQ(outcome.error, status == 200 ? "" : "403");
        EXPECT_EQ(outcome.response_body, "") << "an answer over 64 KiB is not kept";
    }
}

// Status 0 tells a caller that no answer arrived, as opposed to a refusal. The error then holds a
// description instead of a number, and it must not contain the secret.
TEST(MailTransport, UnreachableAddressIsATransportError) {
    aliyun::DirectMailSettings settings{"http://127.0.0.1:" + std::to_string(testsupport::FreePort()), kKeyId, kSecret,
                                        "noreply@mail.example.com"};
    aliyun::SendOutcome outcome = aliyun::SendSingleMail(settings, {"a@example.com", "s", "b"});
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.http_status, 0);
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_EQ(outcome.error.find(kSecret), std::string::npos);
}

}  // namespace
