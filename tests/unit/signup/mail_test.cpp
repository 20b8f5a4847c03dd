#include "service/customer/signup_mail.h"

#include <gtest/gtest.h>

#include <string>


namespace {

using namespace service::customer;

TEST(SignUpMail, SubjectsAndCodeBody) {
    EXPECT_EQ(kCodeMailSubject, "Tarnwick  注册验证码");
    EXPECT_EQ(kRegisteredMailSubject, "Tarnwick 注册成功通知");
    EXPECT_EQ(CodeMailBody("042917"), "<h1>注册验证码：042917</h1>");
}

TEST(SignUpMail, RegistrationNoticeHoldsTheDetailsInOrder) {
    EXPECT_EQ(RegisteredMailBody("https://console.test/login", "alice", "s3cret",
                                 "postgres://c_alice:s3cret@h:1/c_alice?sslmode=disable"),
              "<div><h3>您已经成功注册了Tarnwick  </h3><h3>以下信息请您妥善保管</h3>"
              "<p>Ostrel 登入地址：<a href=\"https://console.test/login\">https://console.test/login</a></p>"
              "<p>用户名:alice</p><p>密码:s3cret</p>"
              "<p>Pg Dsn:postgres://c_alice:s3cret@h:1/c_alice?sslmode=disable</p></div>");
}

TEST(SignUpMail, ValuesAreEscapedSoTheMailShowsThemExactly) {
    const std::string body = RegisteredMailBody("https://c.test/?a=1&b=\"2\"", "<b>bob</b>", "p<a>&'\"ss", "x&y");
    EXPECT_NE(body.find("<a href=\"https://c.test/?a=1&amp;b=&quot;2&quot;\">"), std::string::npos) << body;
    EXPECT_NE(body.find("<p>用户名:&lt;b&gt;bob&lt;/b&gt;</p>"), std::string::npos) << body;
    EXPECT_NE(body.find("<p>密码:p&lt;a&gt;&amp;&#39;&quot;ss</p>"), std::string::npos) << body;
    EXPECT_NE(body.find("<p>Pg Dsn:x&amp;y</p>"), std::string::npos) << body;
    EXPECT_EQ(body.find("<b>"), std::string::npos);
}

}  // namespace
