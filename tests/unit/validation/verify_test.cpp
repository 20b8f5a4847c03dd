/*
 * Tests Verify, which walks the described fields of a record, checks them against a map from field
 * name to rule texts and reports the first failure as a message. Small local records supply the
 * field kinds and orders that matter. Check binds a value and its rules into a deferred call,
 * Cases lists these calls with the expected message, and one table-driven test runs them. Further
 * tests cover the registry that keeps rule sets by name, and a stored record with an association.
 */
#include "utils/verify.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "global/do_model.h"
#include "initialize/validation_rules.h"
#include "model/common/request/common.h"
#include "model/system/request/sys_api.h"
#include "model/system/request/sys_casbin.h"
#include "model/system/sys_api.h"
#include "utils/verify_rules.h"

namespace {

using utils::Rules;

// --- small records, each declaring its fields in the order the cases rely on --------------------------------------

struct Meta {
    // Several cases put a rule on this name alone to find out whether the walk enters the Meta
    // held by another record.
    std::string Title;
    std::string Icon;

    static void Describe(record::Schema<Meta>& s) {
        s.Name("Meta").Columns(record::KeyStyle::None);
        s.Field("Title", &Meta::Title);
        s.Field("Icon", &Meta::Icon);
    }
};

// A menu: the common head, texts, a signed order, and its meta record stored inline.
struct Menu : global::DoModel {
    std::string ParentId;
    std::string Path;
    std::string Name;
    std::string Component;
    int Sort = 0;
    Meta MenuMeta;

    static void Describe(record::Schema<Menu>& s) {
        s.Name("Menu");
        // Base brings in the fields of the common head, which is how IdRules finds an ID on a
        // menu.
        s.Base<global::DoModel>();
        s.Field("ParentId", &Menu::ParentId);
        s.Field("Path", &Menu::Path);
        s.Field("Name", &Menu::Name);
        s.Field("Component", &Menu::Component);
        s.Field("Sort", &Menu::Sort);
        // An embedded record is entered by the walk, so MenuMetaRules reaches its Title. The
        // message then names plain "Title", with no prefix for the record that holds it.
        s.Embed("Meta", &Menu::MenuMeta);
    }
};

// Username is declared before Password, while the rule set (a map) holds Password first.
struct Login {
    std::string Username;
    std::string Password;
    std::string Captcha;
    std::string CaptchaId;

    static void Describe(record::Schema<Login>& s) {
        s.Name("Login").Columns(record::KeyStyle::None);
        s.Field("Username", &Login::Username);
        s.Field("Password", &Login::Password);
        s.Field("Captcha", &Login::Captcha);
        s.Field("CaptchaId", &Login::CaptchaId);
    }
};

// One field of every kind the rules treat apart.
struct Kinds {
    // The defaults are empty, zero, false or unset, so a fresh Kinds counts as empty in all its
    // fields and a case fills just the one it needs.
    std::string Text;
    std::int64_t Signed = 0;
    std::uint32_t Unsigned = 0;
    double Float = 0;
    bool Flag = false;
    // Unset and set to zero are different states here, and only the unset one is empty.
    std::optional<std::int64_t> Maybe;
    std::vector<std::string> Tags;
    std::vector<Meta> Items;
    std::optional<Meta> Extra;

    static void Describe(record::Schema<Kinds>& s) {
        s.Name("Kinds").Columns(record::KeyStyle::None);
        s.Field("Text", &Kinds::Text);
        s.Field("Signed", &Kinds::Signed);
        s.Field("Unsigned", &Kinds::Unsigned);
        s.Field("Float", &Kinds::Float);
        s.Field("Flag", &Kinds::Flag);
        s.Field("Maybe", &Kinds::Maybe);
        s.Field("Tags", &Kinds::Tags);
        // Items and Extra are declared in the same way as Inner in Outer, yet the walk enters
        // neither the elements of a list nor the record in an optional. Only a record held
        // directly is entered.
        s.Nested("Items", &Kinds::Items);
        s.Nested("Extra", &Kinds::Extra);
    }
};

// A record whose nested record comes after a field that also has rules.
struct Outer {
    std::string Name;
    Meta Inner;

    static void Describe(record::Schema<Outer>& s) {
        s.Name("Outer").Columns(record::KeyStyle::None);
        // Name stands before Inner on purpose. When both Name and Title are empty the message must
        // be Name's, which shows that the walk goes into Inner only when its turn comes.
        s.Field("Name", &Outer::Name);
        s.Nested("Inner", &Outer::Inner);
    }
};

// Both arguments are taken by value and moved into the closure, so a case keeps its own copy and
// Verify runs only when the test calls it. T is left open because some cases pass a pointer or a
// vector, which Verify must refuse with "expect struct".
template <class T>
std::function<utils::Result<void>()> Check(T value, Rules rules) {
    return [value = std::move(value), rules = std::move(rules)] { return utils::Verify(value, rules); };
}

Kinds WithText(std::string text) {
    Kinds k;
    k.Text = std::move(text);
    return k;
}

struct Case {
    const char* name;
    // The function type hides the record type, so calls on quite different records fit into one
    // table.
    std::function<utils::Result<void>()> run;
    std::string want;  // "" for success
};

// The table is built once, on the first call, and later calls return the same vector. The lambda
// that is called on the spot makes room for named sample values ahead of the list.
const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = [] {
        common::request::PageInfo page0;
        page0.page = 0;
        page0.page_size = 10;
        common::request::PageInfo page_minus;
        page_minus.page = -1;
        page_minus.page_size = 10;
        // page_size keeps its default, which the case expects to count as empty. page is filled so
        // that the size is the first field to fail.
        common::request::PageInfo size0;
        size0.page = 1;

        // A menu that satisfies MenuRules. The copies below spoil one field each, so a failure can
        // be traced to that field.
        Menu menu;
        menu.ParentId = "0";
        menu.Path = "dashboard";
        menu.Name = "dashboard";
        menu.Component = "view/dashboard/index.vue";
        menu.MenuMeta.Title = "仪表盘";
        Menu sort_minus = menu;
        sort_minus.Sort = -1;
        Menu no_title = menu;
        no_title.MenuMeta.Title.clear();
        // An unchanged copy: its ID was never set, which MenuRules accepts and IdRules refuses.
        Menu no_id = menu;

        // Username and Password both stay empty, so two fields could fail and only the order of
        // checking decides which is reported. The captcha fields are filled to keep them out of
        // the question.
        Login login;
        login.Captcha = "1234";
        login.CaptchaId = "abc";

        model::system::SysApi api_empty;
        model::system::SysApi api_full;
        api_full.Path = "/api/createApi";
        api_full.Description = "create";
        api_full.ApiGroup = "api";
        api_full.Method = "POST";

        // The page is filled and the size is zero, so the message must name the second paging
        // field, which the request has only through its bases.
        model::system::request::SearchApiParams search;
        search.page = 1;
        search.page_size = 0;

        model::system::request::CasbinInReceive receive;

        // Keeps all defaults and serves the cases that need a zero, false, unset or empty field.
        Kinds k;
        Kinds flag_on;
        flag_on.Flag = true;
        // For an optional, notEmpty asks whether a value is held, not what it is, so this passes
        // where a plain number of zero would fail.
        Kinds maybe_zero;
        maybe_zero.Maybe = 0;
        Kinds maybe_one;
        maybe_one.Maybe = 1;
        Kinds tags1;
        tags1.Tags = {"a"};
        Kinds tags2;
        tags2.Tags = {"a", "b"};
        // The second element has an empty Title, so a rule on Title would fail if elements were
        // entered. It passes, because a list is judged by its length alone, which is 2 here.
        Kinds items2;
        items2.Items = {Meta{"x", ""}, Meta{"", ""}};
        // Extra is set but its Title is empty. Entering it would fail the rule on Title, so the
        // expected success shows that it is left alone.
        Kinds extra_untitled;
        extra_untitled.Extra = Meta{};
        // A value below zero needs its operand read as a signed number: -5 is at least -10, so
        // ge=-10 passes, and it is less than 1, so ge=+1 fails.
        Kinds minus5;
        minus5.Signed = -5;
        // The maximum is 4294967295, which does not fit a signed 32-bit integer, so eq with that
        // operand passes only if value and operand are handled in a wide enough or unsigned type.
        Kinds big_unsigned;
        big_unsigned.Unsigned = std::numeric_limits<std::uint32_t>::max();
        // 2.5 has an exact binary form, so lt=2.5 fails and ge=25e-1 passes without any doubt from
        // rounding.
        Kinds float25;
        float25.Float = 2.5;
        // The operand has to suit the field's kind: ge=2.5 fails on this integer although 42 is
        // greater, because 2.5 cannot be read as an integer. For regexp the number is turned into
        // text, so ^4 matches "42".
        Kinds num42;
        num42.Signed = 42;

        // Name and Title are both empty. With eq=1 on Inner and notEmpty on Title, the message is
        // Title's, since the fields inside a nested record are checked before the rules on the
        // record itself.
        Outer outer_empty;
        Outer outer_titled;
        // One filled field is enough for Inner to pass notEmpty. A comparison still fails, as a
        // record has neither a length nor a number to compare.
        outer_titled.Inner.Title = "t";

        // Counted in characters the length is 2, so le=2 and eq=2 pass while lt=2 and ne=2 fail.
        // Counted in bytes it would be 6, and le=2, eq=2 and ne=2 would all turn round.
        const std::string zh2 = "你好";  // two characters, six bytes
        // One character, a cut three-byte sequence (two stray bytes) and an ASCII letter: four code points.
        const std::string invalid_utf8 =
            "你\xe4\xbd"
            "a";

        // A failed rule gives one of three messages: the value is empty, a comparison failed (with
        // the rule text added), or the pattern did not match. The rules of one field run in list
        // order and stop at the first failure: "abcdef" breaks both le=3 and ge=10, and le=3 is
        // reported. An operator with no "=" is an unknown rule and is ignored, while "ge=" is
        // known and fails for want of an operand. A pattern ends at the second "=", so regexp=a=b
        // searches for "a" and finds it in "xa".
        return std::vector<Case>{
            // paging: zero is empty, a negative page is not
            {"page 0", Check(page0, utils::PageInfoRules), "Page值不能为空"},
            {"page -1", Check(page_minus, utils::PageInfoRules), ""},
            {"pageSize 0", Check(size0, utils::PageInfoRules), "PageSize值不能为空"},
            {"list request: page fields through its bases", Check(search, utils::PageInfoRules), "PageSize值不能为空"},
            // a signed lower bound
            {"menu complete", Check(menu, utils::MenuRules), ""},
            {"sort -1", Check(sort_minus, utils::MenuRules), "Sort长度或值不在合法范围,ge=0"},
            {"menu meta title", Check(no_title, utils::MenuMetaRules), "Title值不能为空"},
            {"embedded common head: ID 0", Check(no_id, utils::IdRules), "ID值不能为空"},
            // the first field in declaration order, not in the rule set's order
            {"login: username before password", Check(login, utils::LoginRules), "Username值不能为空"},
            {"api: path first", Check(api_empty, utils::ApiRules), "Path值不能为空"},
            {"api complete", Check(api_full, utils::ApiRules), ""},
            {"unsigned authority id 0", Check(receive, utils::AuthorityIdRules), "AuthorityId值不能为空"},
            // texts are measured in characters
            {"le=2 on two Chinese characters", Check(WithText(zh2), Rules{{"Text", {"le=2"}}}), ""},
            {"lt=2 on two Chinese characters", Check(WithText(zh2), Rules{{"Text", {"lt=2"}}}),
             "Text长度或值不在合法范围,lt=2"},
            {"eq=2 on two Chinese characters", Check(WithText(zh2), Rules{{"Text", {"eq=2"}}}), ""},
            {"ne=2 on two Chinese characters", Check(WithText(zh2), Rules{{"Text", {"ne=2"}}}),
             "Text长度或值不在合法范围,ne=2"},
            {"gt=2 on three characters", Check(WithText("abc"), Rules{{"Text", {"gt=2"}}}), ""},
            {"bytes that are no UTF-8 count one each", Check(WithText(invalid_utf8), Rules{{"Text", {"eq=4"}}}), ""},
            {"empty text", Check(WithText(""), Rules{{"Text", {"notEmpty"}}}), "Text值不能为空"},
            // operands that cannot be read fail
            {"ge=abc on a text", Check(WithText("abcdef"), Rules{{"Text", {"ge=abc"}}}),
             "Text长度或值不在合法范围,ge=abc"},
            {"ge=abc on a number", Check(num42, Rules{{"Signed", {"ge=abc"}}}), "Signed长度或值不在合法范围,ge=abc"},
            {"ge= (empty operand)", Check(num42, Rules{{"Signed", {"ge="}}}), "Signed长度或值不在合法范围,ge="},
            // operands read by the field's kind
            {"signed ge=-10", Check(minus5, Rules{{"Signed", {"ge=-10"}}}), ""},
            {"signed ge=+1", Check(minus5, Rules{{"Signed", {"ge=+1"}}}), "Signed长度或值不在合法范围,ge=+1"},
            {"unsigned ge=-1 cannot be read", Check(k, Rules{{"Unsigned", {"ge=-1"}}}),
             "Unsigned长度或值不在合法范围,ge=-1"},
            {"unsigned at its maximum", Check(big_unsigned, Rules{{"Unsigned", {"eq=4294967295"}}}), ""},
            {"unsigned le=1.5 cannot be read", Check(k, Rules{{"Unsigned", {"le=1.5"}}}),
             "Unsigned长度或值不在合法范围,le=1.5"},
            {"float gt=2.4", Check(float25, Rules{{"Float", {"gt=2.4"}}}), ""},
            {"float lt=2.5", Check(float25, Rules{{"Float", {"lt=2.5"}}}), "Float长度或值不在合法范围,lt=2.5"},
            {"float ge=25e-1", Check(float25, Rules{{"Float", {"ge=25e-1"}}}), ""},
            {"float operand on a signed field", Check(num42, Rules{{"Signed", {"ge=2.5"}}}),
             "Signed长度或值不在合法范围,ge=2.5"},
            // lists by their length
            {"empty list", Check(k, Rules{{"Tags", {"notEmpty"}}}), "Tags值不能为空"},
            {"list ge=2 with one", Check(tags1, Rules{{"Tags", {"ge=2"}}}), "Tags长度或值不在合法范围,ge=2"},
            {"list ge=2 with two", Check(tags2, Rules{{"Tags", {"notEmpty", "ge=2"}}}), ""},
            {"list of records eq=2", Check(items2, Rules{{"Items", {"eq=2"}}}), ""},
            {"list elements are not checked", Check(items2, Rules{{"Title", {"notEmpty"}}}), ""},
            // bool: notEmpty means true; no comparison applies
            {"bool false", Check(k, Rules{{"Flag", {"notEmpty"}}}), "Flag值不能为空"},
            {"bool true", Check(flag_on, Rules{{"Flag", {"notEmpty"}}}), ""},
            {"bool eq=1", Check(flag_on, Rules{{"Flag", {"eq=1"}}}), "Flag长度或值不在合法范围,eq=1"},
            // optional: a reference, set or not
            {"optional unset", Check(k, Rules{{"Maybe", {"notEmpty"}}}), "Maybe值不能为空"},
            {"optional set to zero", Check(maybe_zero, Rules{{"Maybe", {"notEmpty"}}}), ""},
            {"optional takes no comparison", Check(maybe_one, Rules{{"Maybe", {"le=5"}}}),
             "Maybe长度或值不在合法范围,le=5"},
            {"optional record unset", Check(k, Rules{{"Extra", {"notEmpty"}}}), "Extra值不能为空"},
            {"optional record is not entered", Check(extra_untitled, Rules{{"Title", {"notEmpty"}}}), ""},
            // nested records are checked before their own rules, with the same rule set
            {"nested first", Check(outer_empty, Rules{{"Inner", {"eq=1"}}, {"Title", {"notEmpty"}}}),
             "Title值不能为空"},
            {"record takes no comparison", Check(outer_titled, Rules{{"Inner", {"eq=1"}}}),
             "Inner长度或值不在合法范围,eq=1"},
            {"all-zero record is empty", Check(outer_empty, Rules{{"Inner", {"notEmpty"}}}), "Inner值不能为空"},
            {"record with a field set", Check(outer_titled, Rules{{"Inner", {"notEmpty"}}}), ""},
            {"declaration order across nesting",
             Check(outer_empty, Rules{{"Name", {"notEmpty"}}, {"Title", {"notEmpty"}}}), "Name值不能为空"},
            // rule texts that are none of the known ones are ignored
            {"unknown rules", Check(WithText(""), Rules{{"Text", {"required", "max=3", "ge", "notempty"}}}), ""},
            {"rules of absent fields", Check(k, Rules{{"Missing", {"notEmpty"}}}), ""},
            // regexp: not anchored, pattern cut at the second "="
            {"regexp matches inside", Check(WithText("abc"), Rules{{"Text", {"regexp=b"}}}), ""},
            {"regexp anchored by the pattern", Check(WithText("abc"), Rules{{"Text", {"regexp=^b"}}}),
             "Text格式校验不通过"},
            {"regexp cut at the second =", Check(WithText("xa"), Rules{{"Text", {"regexp=a=b"}}}), ""},
            {"regexp on a number's text", Check(num42, Rules{{"Signed", {"regexp=^4"}}}), ""},
            {"regexp that does not compile", Check(WithText("a("), Rules{{"Text", {"regexp=a("}}}),
             "Text格式校验不通过"},
            // rules of one field in list order
            {"first failing rule of the list",
             Check(WithText("abcdef"), Rules{{"Text", {"notEmpty", "le=3", "ge=10"}}}),
             "Text长度或值不在合法范围,le=3"},
            // values that are not records
            {"pointer", Check(&api_full, utils::ApiRules), "expect struct"},
            {"list of records", Check(std::vector<model::system::SysApi>{api_full}, utils::ApiRules), "expect struct"},
        };
    }();
    return cases;
}

TEST(Verify, Table) {
    for (const Case& tc : Cases()) {
        SCOPED_TRACE(tc.name);
        const utils::Result<void> got = tc.run();
        if (tc.want.empty()) {
            EXPECT_TRUE(got) << got.error().message;
            // A success ends its round here, because a result without a failure has no error to
            // compare.
            continue;
        }
        // An unexpected success leaves the whole test at this point, so the error is read only
        // from a result that failed and the remaining cases do not run.
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message, tc.want);
        // The kind is the same for a broken rule and for a value that is not a record.
        EXPECT_EQ(got.error().kind, utils::ErrorKind::kInvalid);
    }
}

TEST(Verify, NamedSetsRegisterOnce) {
    // A local registry keeps the names registered here inside this test.
    utils::RuleRegistry registry;
    initialize::RegisterValidationRules(registry);
    const Rules page_verify = {{"Page", {"notEmpty"}}, {"PageSize", {"notEmpty"}}};
    EXPECT_EQ(registry.Find("PageVerify"), page_verify);
    EXPECT_EQ(registry.Find("IdVerify"), (Rules{{"Id", {"notEmpty"}}}));
    EXPECT_EQ(registry.Find("AuthorityIdVerify"), (Rules{{"AuthorityId", {"notEmpty"}}}));
    // An unknown name gives an empty optional, which a caller can tell from a registered set that
    // holds no rules.
    EXPECT_FALSE(registry.Find("Unknown").has_value());

    // A taken name is refused, and the refused set is neither stored in place of the first nor
    // merged into it: Page keeps notEmpty and does not gain ge=5.
    auto again = registry.Register("PageVerify", Rules{{"Page", {"ge=5"}}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "PageVerify已注册,无法重复注册");
    EXPECT_EQ(registry.Find("PageVerify"), page_verify);

    // Start-up registration run a second time keeps every first registration.
    initialize::RegisterValidationRules(registry);
    EXPECT_EQ(registry.Find("PageVerify"), page_verify);

    // The name MenuVerify is still free after the start-up registration, so earlier refusals do
    // not stop a new name from being added.
    EXPECT_TRUE(registry.Register("MenuVerify", utils::MenuRules));
    EXPECT_EQ(registry.Find("MenuVerify"), utils::MenuRules);
}

}  // namespace

#include "model/system/sys_operation_record.h"

namespace {

// A loaded association is a row of its own: its empty id does not fail the owner's id rule.
TEST(VerifyAssociations, AnAssociatedRowIsNotCheckedWithTheOwnersRules) {
    model::system::SysOperationRecord record;
    record.ID = 3;
    EXPECT_TRUE(utils::Verify(record, utils::IdRules).ok());
    // With the owner's own id at zero the same rules fail. This shows that the success above came
    // from the 3 and not from a rule that finds no field to check.
    record.ID = 0;
    auto refused = utils::Verify(record, utils::IdRules);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "ID值不能为空");
}

}  // namespace
