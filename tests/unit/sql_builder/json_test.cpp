#include "platform/binding/json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "unit/sql_builder/test_records.h"

namespace {

using namespace std::chrono;
using testrec::Menu;
using testrec::User;

struct Utc : ::testing::Test {
    Utc() {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

const record::Time kT = sys_days(year{2024} / 5 / 1) + hours(2) + minutes(20) + seconds(30) + milliseconds(5);

std::vector<std::string> Keys(const nlohmann::ordered_json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

TEST_F(Utc, UserEncodesInDeclaredOrderWithoutHiddenFields) {
    User u;
    u.ID = 7;
    u.CreatedAt = kT;
    u.UpdatedAt = kT + seconds(1);
    u.DeletedAt = kT;
    u.Username = "bob";
    u.Password = "secret-hash";
    u.Enable = 1;
    u.AuthorityId = 888;
    u.Authority.AuthorityId = 888;
    u.Authority.AuthorityName = "admin";
    u.Authorities.push_back(u.Authority);
    const auto j = binding::ToJson(u);
    EXPECT_EQ(Keys(j), (std::vector<std::string>{"ID", "CreatedAt", "UpdatedAt", "uuid", "userName", "nickName",
                                                 "enable", "authorityId", "authority", "authorities", "phone"}));
    EXPECT_EQ(j["ID"], 7);
    EXPECT_EQ(j["CreatedAt"], "2024-05-01T02:20:30.005Z");
    EXPECT_EQ(j["UpdatedAt"], "2024-05-01T02:20:31.005Z");
    EXPECT_TRUE(j["phone"].is_null());
    EXPECT_EQ(j["authority"].dump(),
              R"({"CreatedAt":"0001-01-01T00:00:00Z","UpdatedAt":"0001-01-01T00:00:00Z","authorityId":888,)"
              R"("authorityName":"admin","parentId":null,"defaultRouter":"","menus":[]})");
    EXPECT_EQ(j["authorities"].size(), 1u);
    const std::string text = binding::ToJsonText(u);
    EXPECT_EQ(text.find("secret-hash"), std::string::npos);
    EXPECT_EQ(text.find("DeletedAt"), std::string::npos);
}

TEST_F(Utc, EmbeddedMetaIsAnObjectAndAbsentListsAreNull) {
    Menu m;
    m.Name = "dashboard";
    m.Meta.Title = "仪表盘";
    m.Meta.KeepAlive = true;
    auto j = binding::ToJson(m);
    EXPECT_EQ(j["meta"].dump(), R"({"activeName":"","keepAlive":true,"title":"仪表盘","icon":""})");
    EXPECT_EQ(j["parameters"].dump(), "[]");
    EXPECT_TRUE(j["children"].is_null());
    m.Children.emplace();
    EXPECT_EQ(binding::ToJson(m)["children"].dump(), "[]");
    m.Children->push_back(Menu{});
    m.Children->back().Name = "child";
    EXPECT_EQ(binding::ToJson(m)["children"][0]["name"], "child");
}

// A view over the menu whose own "children" hides the embedded one and stands where it is declared.
struct MenuView : Menu {
    std::string MenuId;
    std::vector<MenuView> Kids;
    static void Describe(record::Schema<MenuView>& s) {
        s.Table("menus");
        s.Base<Menu>();
        s.Field("MenuId", &MenuView::MenuId).Json("menuId");
        s.Nested("Kids", &MenuView::Kids).Json("children");
    }
};

TEST_F(Utc, ShallowerKeyHidesEmbeddedOne) {
    MenuView v;
    v.MenuId = "3";
    v.Children.emplace();  // hidden
    v.Kids.resize(2);
    const auto j = binding::ToJson(v);
    const auto keys = Keys(j);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "children"), 1);
    EXPECT_EQ(keys.back(), "children");
    EXPECT_EQ(keys[keys.size() - 2], "menuId");
    EXPECT_EQ(j["children"].size(), 2u);

    MenuView back;
    binding::FromJsonText(R"({"children":[{"name":"x"}],"meta":{"TITLE":"t"},"ID":4})", back);
    EXPECT_EQ(back.Kids.size(), 1u);
    EXPECT_EQ(back.Kids[0].Name, "x");
    EXPECT_FALSE(back.Children.has_value());
    EXPECT_EQ(back.Meta.Title, "t");
    EXPECT_EQ(back.ID, 4u);
}

TEST_F(Utc, DecodeExactThenCaseInsensitive) {
    User u;
    u.NickName = "keep";
    u.Phone = "1";
    binding::FromJsonText(R"({"USERNAME":"folded","id":9,"ENABLE":2,"createdat":"2024-05-01T10:20:30.005+08:00",
                          "authorities":[{"authorityId":1},{"AuthorityID":2}],"phone":null,"nickName":null,
                          "DeletedAt":"2024-05-01T00:00:00Z","Password":"p","unknown":[1,2]})",
                          u);
    EXPECT_EQ(u.Username, "folded");
    EXPECT_EQ(u.ID, 9u);
    EXPECT_EQ(u.Enable, 2);
    EXPECT_EQ(u.CreatedAt, kT);
    ASSERT_EQ(u.Authorities.size(), 2u);
    EXPECT_EQ(u.Authorities[1].AuthorityId, 2u);
    EXPECT_FALSE(u.Phone.has_value());      // null clears an optional
    EXPECT_EQ(u.NickName, "keep");          // and leaves a plain field alone
    EXPECT_FALSE(u.DeletedAt.has_value());  // not a JSON key of the record
    EXPECT_EQ(u.Password, "");              // "-": never decoded either

    // Input order decides between an exact and a folded match of the same field, the later one wins.
    User w;
    binding::FromJsonText(R"({"userName":"exact","USERNAME":"folded"})", w);
    EXPECT_EQ(w.Username, "folded");
    binding::FromJsonText(R"({"USERNAME":"folded","userName":"exact"})", w);
    EXPECT_EQ(w.Username, "exact");
}

TEST_F(Utc, DecodeRefusesWrongTypesAndRanges) {
    const char* bad[] = {
        R"({"enable":"1"})",
        R"({"enable":1.5})",
        R"({"authorityId":-1})",
        R"({"userName":5})",
        R"({"ID":"7"})",
        R"({"CreatedAt":"yesterday"})",
        R"({"authorities":{}})",
        R"({"authority":[]})",
        R"([1,2])",
        R"({"userName":"x")",
        R"()",
    };
    for (const char* text : bad) {
        User u;
        EXPECT_THROW(binding::FromJsonText(text, u), binding::DecodeError) << text;
    }
    User big;
    binding::FromJsonText(R"({"ID":18446744073709551615})", big);
    EXPECT_EQ(big.ID, UINT64_MAX);

    testrec::Sample s;
    EXPECT_THROW(binding::FromJsonText(R"({"I32":2147483648})", s), binding::DecodeError);
    EXPECT_THROW(binding::FromJsonText(R"({"Ids":["a"]})", s), binding::DecodeError);
    binding::FromJsonText(R"({"I32":-2147483648,"Ids":[1,2,3],"Blob":"AAEC/w==","MaybeAt":"2024-05-01T02:20:30.005Z"})",
                          s);
    EXPECT_EQ(s.I32, INT32_MIN);
    EXPECT_EQ(s.Ids, (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(s.Blob.data, std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(s.MaybeAt, kT);
    const auto j = binding::ToJson(s);
    EXPECT_EQ(j["Ids"].dump(), "[1,2,3]");
    EXPECT_EQ(j["Blob"], "AAEC/w==");
    EXPECT_TRUE(j["MaybeText"].is_null());
    EXPECT_EQ(j["Tags"].dump(), "[]");
}

TEST_F(Utc, DecodeErrorNamesFieldAndType) {
    User u;
    try {
        binding::FromJsonText(R"({"enable":"yes"})", u);
        FAIL();
    } catch (const binding::DecodeError& e) {
        EXPECT_STREQ(e.what(), "json: cannot unmarshal string into field User.enable of type int64");
    }
}

TEST_F(Utc, ListsRoundTripThroughJson) {
    std::vector<User> users(2);
    users[0].Username = "a";
    users[1].Username = "b";
    const auto j = binding::ToJson(users);
    ASSERT_TRUE(j.is_array());
    EXPECT_EQ(j[1]["userName"], "b");
    User back;
    binding::FromJson(j[0], back);
    EXPECT_EQ(back.Username, "a");
    nlohmann::json plain = {{"userName", "c"}, {"ID", 5}, {"authorityId", 3}};
    binding::FromJson(plain, back);
    EXPECT_EQ(back.Username, "c");
    EXPECT_EQ(back.ID, 5u);
    EXPECT_EQ(back.AuthorityId, 3u);
}

}  // namespace
