// The media library's collection job: the layout read from a page source, and the whole job against real Chromium
// and chromedriver on a fixture page served by the test.
#include "service/media/collect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace {

using nlohmann::json;
using service::media::CollectOutput;
using service::media::CollectService;
using service::media::CollectSettings;
using namespace std::chrono_literals;

const std::filesystem::path kFixtures = std::filesystem::path(SOURCE_DIR) / "tests/fixtures/collect";

std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Printed {
    std::vector<std::string> out, err;
    CollectOutput Output() {
        return {[this](const std::string& l) { out.push_back(l); }, [this](const std::string& l) { err.push_back(l); }};
    }
    std::vector<json> Layouts() const {
        std::vector<json> layouts;
        for (const auto& l : out)
            if (!l.empty() && l[0] == '{') layouts.push_back(json::parse(l));
        return layouts;
    }
};

TEST(CollectLayouts, StylesOfEachAssetKindBecomeTheLayout) {
    Printed p;
    ASSERT_TRUE(CollectService::CollectLayouts(Read(kFixtures / "design.html"), p.Output()));
    EXPECT_EQ(p.err, std::vector<std::string>{"0"});
    // One layout printed after each asset, the asset whose class holds "_" adding nothing.
    auto layouts = p.Layouts();
    ASSERT_EQ(layouts.size(), 4u);
    EXPECT_EQ(layouts[0]["tpl"].size(), 1u);
    EXPECT_EQ(layouts[3], layouts[2]);
    EXPECT_EQ(layouts.back(), json::parse(Read(kFixtures / "expected.json")));
    EXPECT_FALSE(layouts.back()["tpl"][0].contains("visible"));
    // The detail line of an asset: index, class, text, style, the first image's address.
    EXPECT_EQ(p.out[0].rfind("0 assetHoverVisible image-asset ", 0), 0u) << p.out[0];
    EXPECT_EQ(p.out[0].substr(p.out[0].size() - 6), "/a.png");
}

TEST(CollectLayouts, PagesWithoutCanvasesPrintNothing) {
    for (const char* page : {"<html><body><p>nothing here</p></body></html>", "plain text"}) {
        Printed p;
        EXPECT_TRUE(CollectService::CollectLayouts(page, p.Output())) << page;
        EXPECT_TRUE(p.out.empty()) << page;
        EXPECT_TRUE(p.err.empty()) << page;
    }
}

// A static server for the fixture page (the browser fetches it over HTTP like any page).
class FixtureSite {
public:
    FixtureSite() : port_(testsupport::FreePort()) {
        child_ = std::make_unique<testsupport::Child>(
            "/usr/bin/python3",
            std::vector<std::string>{"-m", "http.server", std::to_string(port_), "--bind", "127.0.0.1"}, kFixtures);
        for (int i = 0; i < 200; ++i) {
            testsupport::HttpRequest r;
            r.url = Url();
            if (testsupport::Http(r).status == 200) return;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the fixture site did not start: " << child_->Stderr();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/design.html"; }

private:
    int port_;
    std::unique_ptr<testsupport::Child> child_;
};

CollectSettings Settings(const std::string& page) {
    CollectSettings s;
    s.driver_path = "/usr/bin/chromedriver";
    s.driver_port = testsupport::FreePort();
    s.page_url = page;
    return s;
}

TEST(CollectJob, ReadsTheFixturePageInARealBrowser) {
    FixtureSite site;
    Printed p;
    service::media::InProcessCollectJobLock jobs;
    auto done = CollectService(jobs).StartCollect(Settings(site.Url()), p.Output());
    ASSERT_TRUE(done) << done.error().message;
    auto layouts = p.Layouts();
    ASSERT_EQ(layouts.size(), 4u) << testing::PrintToString(p.out);
    EXPECT_EQ(layouts.back(), json::parse(Read(kFixtures / "expected.json")));
    EXPECT_NE(std::find(p.out.begin(), p.out.end(), "jsRt \"complete\""), p.out.end());
}

TEST(CollectJob, ADriverThatCannotStartFailsTheJob) {
    Printed p;
    service::media::InProcessCollectJobLock jobs;
    auto done = CollectService(jobs).StartCollect(
        {"/nonexistent/chromedriver", testsupport::FreePort(), "http://127.0.0.1:1/"}, p.Output());
    ASSERT_FALSE(done);
    ASSERT_FALSE(p.out.empty());
    EXPECT_EQ(p.out[0].rfind("Error starting the ChromeDriver server: ", 0), 0u) << p.out[0];
}

TEST(CollectJob, ASecondJobWhileOneRunsFailsAtOnce) {
    FixtureSite site;
    Printed first, second;
    // Two services over one lock, as two handlers of one process would be.
    service::media::InProcessCollectJobLock jobs;
    auto running = std::async(std::launch::async,
                              [&] { return CollectService(jobs).StartCollect(Settings(site.Url()), first.Output()); });
    // The first job holds the driver for at least the second it waits for the page.
    std::this_thread::sleep_for(300ms);
    auto refused = CollectService(jobs).StartCollect(Settings(site.Url()), second.Output());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "a collection job is already running");
    EXPECT_TRUE(running.get());
}

}  // namespace
