// The rewrite through the running server binary, started on a copy of the sample configuration: the answer, the file
// written, and the running process picking the new values up through its file watcher.
#include "api/v1/system/sys_config_rewrite.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <yaml-cpp/yaml.h>

#include <string>
#include <thread>

#include "config/server.h"
#include "config/yaml.h"
#include "integration/server/server_fixture.h"

namespace {

using namespace std::chrono_literals;
using srvtest::Output;

constexpr const char* kServiceKey = "rewrite-service-key-0123456789";

// Replaces the one occurrence of `from` in `text`.
void ReplaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const auto pos = text.find(from);
    ASSERT_NE(pos, std::string::npos) << from;
    ASSERT_EQ(text.find(from, pos + 1), std::string::npos) << from;
    text.replace(pos, from.size(), to);
}

template <class P>
bool Eventually(P pred, std::chrono::seconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return pred();
}

testsupport::HttpAnswer Post(const srvtest::ServerDir& dir, const std::string& body, const std::string& language) {
    testsupport::HttpRequest r;
    r.method = "POST";
    r.url = dir.Url("/base/update-config");
    r.headers = {std::string("x-service-key: ") + kServiceKey, "Content-Type: application/json",
                 "Accept-Language: " + language};
    r.body = body;
    return testsupport::Http(r);
}

TEST(RewriteServer, TheRunningProcessPicksUpTheRewrittenFile) {
    srvtest::ServerDir dir;
    // The sample as shipped, with this test's port, the keys the rewrite needs and nothing reachable behind it.
    std::string sample = srvtest::ReadText(std::filesystem::path(SOURCE_DIR) / "server" / "config.yaml");
    ReplaceOnce(sample, "  addr: 8888 ", "  addr: " + std::to_string(dir.port()) + " ");
    ReplaceOnce(sample, "  service-key: \"\"", std::string("  service-key: ") + kServiceKey);
    ReplaceOnce(sample, "  metadata-username: \"\"", "  metadata-username: cluster_admin");
    ReplaceOnce(sample, "  default-signing-key: \"\"", "  default-signing-key: 3f0e3c6a-8d7b-4f7e-9a55-0c2d1e6b7a90");
    ReplaceOnce(sample, "  start: true", "  start: false");
    dir.Write("config.yaml", sample);

    auto server = dir.Start();
    ASSERT_TRUE(dir.WaitServing(*server)) << Output(*server) << dir.AllLogs();

    // A body that is not JSON changes nothing.
    auto bad = Post(dir, "{not json", "en");
    ASSERT_EQ(bad.status, 200);
    EXPECT_NE(bad.body.find("\"code\":7"), std::string::npos) << bad.body;
    EXPECT_EQ(srvtest::ReadText(dir.path() / "config.yaml"), sample);

    auto a = Post(
        dir, R"({"master_ip":"10.1.2.3","master_port":"3306","com_ip":"10.1.2.4","com_port":"5432","saas":"2"})", "en");
    ASSERT_EQ(a.status, 200) << Output(*server);
    EXPECT_EQ(a.body, R"({"code":200,"data":"成功","msg":"成功"})");

    config::Server written;
    ASSERT_TRUE(config::DecodeServer(YAML::LoadFile((dir.path() / "config.yaml").string()), written).empty());
    ASSERT_EQ(written.db_list.size(), 2u);
    EXPECT_EQ(written.db_list[0].alias_name, "varnok_dba_tools_db");
    EXPECT_EQ(written.db_list[1].alias_name, "varnok_metadata_db");
    EXPECT_EQ(written.db_list[1].path, "10.1.2.3");
    EXPECT_EQ(written.mgr_server.mgr_ip, "10.1.2.4");
    EXPECT_EQ(written.language.language, "zh");
    EXPECT_EQ(written.saas.service_key, kServiceKey);  // keys the rewrite does not name stay

    // The watcher reloads the file: the language setting is now "zh". The watcher announces the change before it
    // swaps the new values in, so ask until a request sees them; the first one that does reports the change.
    ASSERT_TRUE(Eventually([&] { return server->Stdout().find("config file changed: ") != std::string::npos; }))
        << Output(*server);
    EXPECT_TRUE(Eventually([&] {
        EXPECT_EQ(srvtest::Get(dir.Url("/nowhere")).status, 404);
        return server->Stdout().find("Changing language from: en to zh\r\n") != std::string::npos;
    })) << Output(*server);

    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(60s), 0) << Output(*server);
}

}  // namespace
