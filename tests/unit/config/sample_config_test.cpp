// The shipped sample configuration is one the server starts with as it stands: every key is described, every value
// passes the start-up checks, and the names it gives are ones the server knows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "config/yaml.h"
#include "initialize/settings_check.h"
#include "platform/objstore/qiniu.h"

namespace {

YAML::Node Sample() { return YAML::LoadFile(SOURCE_DIR "/server/config.yaml"); }

TEST(SampleConfiguration, IsDescribedCheckedAndNamesAKnownQiniuZone) {
    const YAML::Node tree = Sample();
    EXPECT_THAT(config::UnknownKeys(tree), testing::IsEmpty());
    config::Server s;
    ASSERT_THAT(config::DecodeServer(tree, s), testing::IsEmpty());
    EXPECT_THAT(initialize::CheckSettings(s), testing::IsEmpty());
    EXPECT_TRUE(objstore::QiniuZoneHosts(s.qiniu.zone, false).has_value()) << "qiniu.zone: " << s.qiniu.zone;
}

}  // namespace
