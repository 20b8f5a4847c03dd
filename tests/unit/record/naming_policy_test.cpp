// The naming policy of a record: keys derived from declared names by style, with a field's own key where it
// differs, and the policy declared before the first member.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "global/do_model.h"
#include "platform/binding/json.h"
#include "platform/record/schema.h"

namespace {

using record::KeyStyle;

TEST(KeyStyle, DerivesKeysFromDeclaredNames) {
    struct Case {
        KeyStyle style;
        const char* declared;
        const char* want;
    };
    const Case cases[] = {
        {KeyStyle::Declared, "PhoneNumber", "PhoneNumber"},
        {KeyStyle::LowerCamel, "PhoneNumber", "phoneNumber"},
        {KeyStyle::LowerCamel, "Pid", "pid"},
        {KeyStyle::LowerCamel, "ID", "id"},
        {KeyStyle::LowerCamel, "UUID", "uuid"},
        {KeyStyle::LowerCamel, "URLPath", "urlPath"},
        {KeyStyle::LowerCamel, "DiskSpaceMB", "diskSpaceMB"},
        {KeyStyle::LowerCamel, "XAmznMarketplaceToken", "xAmznMarketplaceToken"},
        {KeyStyle::LowerCamel, "already", "already"},
        {KeyStyle::Snake, "PhoneNumber", "phone_number"},
        {KeyStyle::Snake, "SysBaseMenuID", "sys_base_menu_id"},
        {KeyStyle::Snake, "DiskSpaceMB", "disk_space_mb"},
        {KeyStyle::Kebab, "XAmznMarketplaceToken", "x-amzn-marketplace-token"},
        {KeyStyle::None, "PhoneNumber", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record::KeyName(c.style, c.declared), c.want) << c.declared << " style " << static_cast<int>(c.style);
}

struct Settings {
    std::string Theme;
    static void Describe(record::Schema<Settings>& s) {
        s.Name("Settings");
        s.Field("Theme", &Settings::Theme);
    }
};

// A record with the common head (which keeps its own policy), lower-camel keys and every kind of override.
struct Account : global::DoModel {
    std::string PhoneNumber;
    std::int64_t MaxConnects = 0;
    double DiskSpaceMB = 0;
    std::string Secret;
    std::string Note;
    std::string ViaForm;
    Settings Prefs;
    std::optional<std::vector<Account>> Children;

    static void Describe(record::Schema<Account>& s) {
        s.Table("accounts").Keys(KeyStyle::LowerCamel);
        s.Base<global::DoModel>();
        s.Field("PhoneNumber", &Account::PhoneNumber);
        s.Field("MaxConnects", &Account::MaxConnects).Json("max_connects").Form("MaxConnects");
        s.Field("DiskSpaceMB", &Account::DiskSpaceMB).Column("disk_space_MB");
        s.Field("Secret", &Account::Secret).Json("-").Form("-");
        s.Field("Note", &Account::Note).Column("-");
        s.Field("ViaForm", &Account::ViaForm).Json("via");
        s.Embed("Prefs", &Account::Prefs);
        s.Nested("Children", &Account::Children);
    }
};

// A request body: no columns at all, snake-case JSON keys, form keys as declared.
struct Body {
    std::string UserName;
    std::string Dsn;
    static void Describe(record::Schema<Body>& s) {
        s.Name("Body").JsonKeys(KeyStyle::Snake).Columns(KeyStyle::None);
        s.Field("UserName", &Body::UserName);
        s.Field("Dsn", &Body::Dsn).Json("DSN");
    }
};

struct Keys {
    const char* declared;
    const char* column;
    const char* json;
    const char* form;
};

void ExpectKeys(const record::RecordInfo& info, const std::vector<Keys>& want) {
    for (const auto& k : want) {
        const record::FieldInfo* f = info.DeclaredField(k.declared);
        ASSERT_NE(f, nullptr) << k.declared;
        EXPECT_EQ(f->column, k.column) << k.declared;
        EXPECT_EQ(f->json, k.json) << k.declared;
        EXPECT_EQ(f->form, k.form) << k.declared;
    }
}

TEST(NamingPolicy, FieldsNameOnlyWhatDiffersFromThePolicy) {
    const auto& info = record::Info<Account>();
    ExpectKeys(info, {
                         {"ID", "id", "ID", "ID"},  // the base keeps its own (default) policy
                         {"CreatedAt", "created_at", "CreatedAt", "CreatedAt"},
                         {"DeletedAt", "deleted_at", "", ""},
                         {"PhoneNumber", "phone_number", "phoneNumber", "phoneNumber"},
                         {"MaxConnects", "max_connects", "max_connects", "MaxConnects"},
                         {"DiskSpaceMB", "disk_space_MB", "diskSpaceMB", "diskSpaceMB"},
                         {"Secret", "secret", "", ""},
                         {"Note", "", "note", "note"},
                         {"ViaForm", "via_form", "via", "viaForm"},
                         {"Theme", "theme", "Theme", "Theme"},  // embedded: its own policy
                     });
    ASSERT_NE(info.FindRelation("Children"), nullptr);
    EXPECT_EQ(info.FindRelation("Children")->json, "children");

    Account a;
    a.ID = 3;
    a.PhoneNumber = "555";
    a.Prefs.Theme = "dark";
    const std::string text = binding::ToJsonText(a);
    for (const char* key : {"\"ID\":3", "\"phoneNumber\":\"555\"", "\"max_connects\":0", "\"diskSpaceMB\":0",
                            "\"note\":\"\"", "\"via\":\"\"", "\"prefs\":{\"Theme\":\"dark\"}", "\"children\":null"})
        EXPECT_NE(text.find(key), std::string::npos) << key << " in " << text;
    EXPECT_EQ(text.find("ecret"), std::string::npos) << text;
}

TEST(NamingPolicy, ColumnStyleNoneStoresNothing) {
    const auto& info = record::Info<Body>();
    EXPECT_TRUE(info.columns.empty());
    ExpectKeys(info, {{"UserName", "", "user_name", "UserName"}, {"Dsn", "", "DSN", "Dsn"}});
}

TEST(NamingPolicy, PolicyComesBeforeTheFirstMember) {
    struct Late {
        std::string Name;
        static void Describe(record::Schema<Late>& s) {
            s.Table("late");
            s.Field("Name", &Late::Name);
            s.Keys(KeyStyle::LowerCamel);
        }
    };
    try {
        record::Info<Late>();
        FAIL() << "a policy after a field was accepted";
    } catch (const record::Error& e) {
        EXPECT_STREQ(e.what(), "record description: record late: the naming policy must come before the first member");
    }
}

}  // namespace
