// POST /base/captcha through the real binary: the answer's envelope, the picture in its data URL, and the failure
// answer for captcha settings the generator refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "integration/server/server_fixture.h"
#include "support/png_decode.h"

namespace {

using srvtest::Output;
using srvtest::Overrides;
using srvtest::ServerDir;
using namespace std::chrono_literals;

// Must stand at the very start of the URL; its length is also what gets cut off to leave the bare
// base64 text.
constexpr const char* kDataPrefix = "data:image/png;base64,";

// The values stay strings so that a case can write numbers into the config that no int could hold.
Overrides CaptchaSettings(const std::string& key_long, const std::string& width, const std::string& height) {
    return {{"captcha.key-long", key_long}, {"captcha.img-width", width}, {"captcha.img-height", height}};
}

// HTTP status 200 is expected for refused settings too, since success or failure is told by the
// envelope's code. Parsing runs with exceptions off, so a broken body comes back as a discarded
// value; callers check is_object() before they index it.
nlohmann::json PostCaptcha(const ServerDir& dir) {
    testsupport::HttpRequest r;
    r.method = "POST";
    r.url = dir.Url("/base/captcha");
    const auto answer = testsupport::Http(r);
    EXPECT_EQ(answer.status, 200) << answer.error;
    return nlohmann::json::parse(answer.body, nullptr, false);
}

// The picture of a successful answer, checked against the expected size.
void ExpectPicture(const nlohmann::json& data, int width, int height) {
    // An ASSERT in this void helper leaves only the helper, so the calling test carries on after a
    // failed picture.
    ASSERT_TRUE(data["picPath"].is_string()) << data.dump();
    const std::string url = data["picPath"];
    // rfind with position 0 can match only at index 0, which makes this a starts-with test.
    ASSERT_EQ(url.rfind(kDataPrefix, 0), 0u) << url.substr(0, 60);
    const auto bytes = testsupport::DecodeBase64(std::string_view(url).substr(std::string_view(kDataPrefix).size()));
    ASSERT_TRUE(bytes.has_value()) << "not standard base64";
    const auto png = testsupport::DecodePng(*bytes);
    ASSERT_TRUE(png.has_value()) << "not a PNG";
    EXPECT_EQ(png->width, width);
    EXPECT_EQ(png->height, height);
}

TEST(CaptchaEndpoint, AnswersAPictureOfTheConfiguredSize) {
    struct Case {
        int digits, width, height;
    };
    // 12 digits and 1000x1000 are accepted here, while the refusal test below uses 13 digits and a
    // height of 1001.
    for (const Case& tc : {Case{6, 240, 80}, Case{4, 120, 40}, Case{12, 1000, 1000}}) {
        SCOPED_TRACE(std::to_string(tc.digits) + " digits " + std::to_string(tc.width) + "x" +
                     std::to_string(tc.height));
        ServerDir dir(CaptchaSettings(std::to_string(tc.digits), std::to_string(tc.width), std::to_string(tc.height)));
        auto server = dir.Start();
        ASSERT_TRUE(dir.WaitServing(*server)) << Output(*server);

        std::set<std::string> ids;
        // Three posts to one server let the set of ids show repeats: a duplicate would leave fewer
        // than three entries.
        for (int i = 0; i < 3; ++i) {
            const auto body = PostCaptcha(dir);
            ASSERT_TRUE(body.is_object()) << Output(*server);
            EXPECT_EQ(body["code"], 0) << body.dump().substr(0, 300);
            EXPECT_EQ(body["msg"], "Verification code generated");
            const auto& data = body["data"];
            EXPECT_EQ(data["captchaLength"], tc.digits);
            ASSERT_TRUE(data["captchaId"].is_string());
            const std::string id = data["captchaId"];
            EXPECT_EQ(id.size(), 20u);
            EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
                      std::string::npos)
                << id;
            ids.insert(id);
            ExpectPicture(data, tc.width, tc.height);
            // The answer itself is never part of the reply.
            EXPECT_EQ(data.size(), 3u) << data.dump().substr(0, 300);
        }
        EXPECT_EQ(ids.size(), 3u) << "every captcha has its own id";
        // The server has to end by itself with exit code 0 within 20 seconds of the signal, so a
        // hang or crash on shutdown fails the case too.
        server->Signal(SIGTERM);
        EXPECT_EQ(server->Wait(20s), 0) << Output(*server);
    }
}

// A refusal is still a well-formed answer: code 7, a general message and an empty object as data.
// The cause, settings out of range, is looked for in the error log instead.
TEST(CaptchaEndpoint, RefusedSettingsAnswerTheFailureAndLogIt) {
    struct Case {
        const char* name;
        Overrides settings;
    };
    // The last width is 2^32 + 240 = 4294967536. Cut to 32 bits it would become 240, a width
    // accepted above, so this case fails if the range check runs after narrowing.
    const Case cases[] = {
        {"no captcha section", {}},
        {"zero digits", CaptchaSettings("0", "240", "80")},
        {"13 digits", CaptchaSettings("13", "240", "80")},
        {"negative digits", CaptchaSettings("-6", "240", "80")},
        {"zero width", CaptchaSettings("6", "0", "80")},
        {"huge width", CaptchaSettings("6", "100000", "80")},
        {"height past the bound", CaptchaSettings("6", "240", "1001")},
        {"width that wraps to a small int", CaptchaSettings("6", "4294967536", "80")},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        ServerDir dir(tc.settings);
        auto server = dir.Start();
        ASSERT_TRUE(dir.WaitServing(*server)) << Output(*server);
        const auto body = PostCaptcha(dir);
        ASSERT_TRUE(body.is_object()) << Output(*server);
        EXPECT_EQ(body["code"], 7);
        EXPECT_EQ(body["msg"], "Failed to generate the verification code");
        EXPECT_EQ(body["data"], nlohmann::json::object());
        // The wait comes first because the next check reads the log just once and does not poll.
        EXPECT_TRUE(dir.WaitForLog("error", "Failed to generate the verification code!")) << dir.AllLogs();
        EXPECT_NE(dir.Log("error").find("captcha settings out of range"), std::string::npos) << dir.Log("error");
        server->Signal(SIGTERM);
        EXPECT_EQ(server->Wait(20s), 0) << Output(*server);
    }
}

// The server starts with settings it refuses and is never restarted, so a later success can only
// come from the rewritten config.
TEST(CaptchaEndpoint, FollowsEditsOfTheSettings) {
    ServerDir dir(CaptchaSettings("0", "240", "80"));
    auto server = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*server)) << Output(*server);
    EXPECT_EQ(PostCaptcha(dir)["code"], 7);

    dir.WriteConfig(CaptchaSettings("5", "200", "60"));
    nlohmann::json body;
    // The edit may take a while to be noticed, and until then the old refusal is a legitimate
    // answer. The loop asks about every 100 ms for up to 15 seconds and leaves the last answer in
    // body for the checks below.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    do {
        body = PostCaptcha(dir);
        if (body.is_object() && body["code"] == 0) break;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(body["code"], 0) << body.dump() << Output(*server);
    EXPECT_EQ(body["data"]["captchaLength"], 5);
    ExpectPicture(body["data"], 200, 60);
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(20s), 0) << Output(*server);
}

}  // namespace
