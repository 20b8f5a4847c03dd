/*
 * Plain structs act as sample tables: each pairs its members with a static Describe that tells a
 * record::Schema the table name, the columns and the links to other records. A column is bound by
 * member pointer, so the schema can reach the value in any instance without knowing the struct.
 * Links are given as column names in text, so the two ends of a relation have to be kept in step
 * by hand. Role refers to Menu, and User refers to Role, which fixes the order of declaration.
 */
#pragma once
// Records used by the record-layer tests (unit and integration): a console user with roles, menus with an
// embedded meta record and parameters, a record carrying every supported column type, and one whose table
// and column names need quoting.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "global/do_model.h"
#include "platform/record/schema.h"

namespace testrec {

struct Meta {
    std::string ActiveName;
    bool KeepAlive = false;
    std::string Title;
    std::string Icon;

    static void Describe(record::Schema<Meta>& s) {
        s.Name("Meta");
        s.Field("ActiveName", &Meta::ActiveName).Json("activeName");
        s.Field("KeepAlive", &Meta::KeepAlive).Json("keepAlive");
        s.Field("Title", &Meta::Title).Json("title").Comment("menu title");
        s.Field("Icon", &Meta::Icon).Json("icon");
    }
};

struct MenuParam : global::DoModel {
    // Menu's HasMany points at this column as "menu_id". No Column call fixes that name here, so
    // the link rests on the name derived from "MenuID".
    std::uint64_t MenuID = 0;
    std::string Key;
    std::string Value;

    static void Describe(record::Schema<MenuParam>& s) {
        s.Name("MenuParam");
        // The base is named explicitly, because the member pointers below cover just what
        // MenuParam itself declares.
        s.Base<global::DoModel>();
        s.Field("MenuID", &MenuParam::MenuID).Json("menuId");
        s.Field("Key", &MenuParam::Key).Json("key");
        s.Field("Value", &MenuParam::Value).Json("value");
    }
};

struct Menu : global::DoModel {
    std::string ParentId;
    std::string Path;
    std::string Name;
    bool Hidden = false;
    int Sort = 0;
    // The type is qualified because the member has the same name: a plain "Meta Meta" would change
    // the meaning of Meta inside the class, which compilers may reject.
    testrec::Meta Meta;
    std::vector<MenuParam> Parameters;
    // A vector may be declared on a type that is still incomplete, which lets a menu hold menus.
    // The optional keeps "no list" apart from an empty list.
    std::optional<std::vector<Menu>> Children;

    static void Describe(record::Schema<Menu>& s) {
        s.Name("Menu");
        s.Base<global::DoModel>();
        s.Field("ParentId", &Menu::ParentId).Json("parentId");
        s.Field("Path", &Menu::Path).Json("path");
        s.Field("Name", &Menu::Name).Json("name");
        s.Field("Hidden", &Menu::Hidden).Json("hidden");
        s.Field("Sort", &Menu::Sort).Json("sort");
        s.Embed("Meta", &Menu::Meta).Json("meta");
        // Parameters live in their own table and are found through their menu_id, whereas Embed
        // above describes a struct held inside the menu, and Nested below names no key column.
        s.HasMany("Parameters", &Menu::Parameters, "menu_id").Json("parameters");
        s.Nested("Children", &Menu::Children).Json("children");
    }
};

// A role: key chosen by the caller, times without the common head.
struct Role {
    std::uint64_t AuthorityId = 0;
    std::string AuthorityName;
    // Empty means no parent, which stays distinct from a parent whose id is 0.
    std::optional<std::uint64_t> ParentId;
    record::Time CreatedAt{};
    record::Time UpdatedAt{};
    std::string DefaultRouter;
    std::vector<Menu> Menus;

    static void Describe(record::Schema<Role>& s) {
        s.Name("Role");
        // The times come first here although the struct declares them after the key; binding is by
        // pointer, so the two orders need not agree.
        s.Field("CreatedAt", &Role::CreatedAt);
        s.Field("UpdatedAt", &Role::UpdatedAt);
        s.Field("AuthorityId", &Role::AuthorityId).Json("authorityId").PrimaryKey().Size(90).Comment("role id");
        s.Field("AuthorityName", &Role::AuthorityName).Json("authorityName").Comment("role name");
        s.Field("ParentId", &Role::ParentId).Json("parentId");
        // The default belongs to the schema alone: a Role built in memory starts with an empty
        // DefaultRouter.
        s.Field("DefaultRouter", &Role::DefaultRouter).Json("defaultRouter").Default("dashboard");
        // A role_menus row pairs role_authority_id with menu_id; the last argument names the
        // column of the role that the first of these holds.
        s.ManyToMany("Menus", &Role::Menus, "role_menus", "role_authority_id", "menu_id", "authority_id").Json("menus");
    }
};

struct User : global::DoModel {
    std::string UUID;
    std::string Username;
    std::string Password;
    std::string NickName;
    std::int64_t Enable = 0;
    std::uint64_t AuthorityId = 0;
    Role Authority;
    std::vector<Role> Authorities;
    std::optional<std::string> Phone;

    static void Describe(record::Schema<User>& s) {
        s.Name("User");
        s.Base<global::DoModel>();
        s.Field("UUID", &User::UUID).Json("uuid").Index().Comment("user UUID");
        s.Field("Username", &User::Username).Json("userName").UniqueIndex().Comment("login name");
        s.Field("Password", &User::Password).Json("-").Comment("password hash");
        s.Field("NickName", &User::NickName).Json("nickName").Default("系统用户").Comment("nickname");
        // The schema default is 1 while a new User object holds 0, and AuthorityId likewise has
        // 888 against 0, so a test can't take a fresh object to carry the defaults.
        s.Field("Enable", &User::Enable).Json("enable").Default(1).Comment("1 active, 2 frozen");
        s.Field("AuthorityId", &User::AuthorityId).Json("authorityId").Default(888);
        // The two equal names are different columns: one in the user's table, one the key of the
        // role.
        s.BelongsTo("Authority", &User::Authority, "authority_id", "authority_id").Json("authority");
        // Both referenced columns are spelled out, since a user is identified by id but a role by
        // authority_id.
        s.ManyToMany("Authorities", &User::Authorities, "user_roles", "user_id", "role_authority_id", "id",
                     "authority_id")
            .Json("authorities");
        s.Field("Phone", &User::Phone).Json("phone");
    }
};

// Every supported column type, nullable and not.
struct Sample {
    std::uint64_t ID = 0;
    std::int64_t I64 = 0;
    int I32 = 0;
    std::int64_t Small = 0;  // size hint 10: a small integer column
    std::uint64_t U64 = 0;
    bool Flag = false;
    double Ratio = 0;
    std::string Text;
    std::string Long;
    std::optional<std::string> MaybeText;
    std::optional<std::int64_t> MaybeInt;
    std::optional<std::uint64_t> MaybeU64;
    std::optional<bool> MaybeFlag;
    record::Time At{};
    std::optional<record::Time> MaybeAt;
    // Listed with Field rather than HasMany, so the whole list is the value of one column and has
    // no child table.
    std::vector<std::uint64_t> Ids;
    std::vector<std::string> Tags;
    record::Bytes Blob;

    static void Describe(record::Schema<Sample>& s) {
        s.Table("samples");
        s.Field("ID", &Sample::ID).AutoIncrement();
        s.Field("I64", &Sample::I64);
        s.Field("I32", &Sample::I32);
        s.Field("Small", &Sample::Small).Size(10);
        s.Field("U64", &Sample::U64);
        s.Field("Flag", &Sample::Flag);
        s.Field("Ratio", &Sample::Ratio);
        s.Field("Text", &Sample::Text).Size(64);
        s.Field("Long", &Sample::Long).Type("text");
        s.Field("MaybeText", &Sample::MaybeText);
        s.Field("MaybeInt", &Sample::MaybeInt);
        s.Field("MaybeU64", &Sample::MaybeU64);
        s.Field("MaybeFlag", &Sample::MaybeFlag);
        s.Field("At", &Sample::At);
        s.Field("MaybeAt", &Sample::MaybeAt);
        s.Field("Ids", &Sample::Ids);
        s.Field("Tags", &Sample::Tags);
        s.Field("Blob", &Sample::Blob);
    }
};

// Names that only survive when quoted: a space and both quote characters.
struct Odd {
    std::uint64_t ID = 0;
    std::string Value;
    std::optional<record::Time> DeletedAt;

    static void Describe(record::Schema<Odd>& s) {
        // Unescaped, the name is: odd "tab` le. PostgreSQL quotes identifiers with the double
        // quote and MySQL with the backtick, so whichever is used, one character inside the name
        // has to be doubled.
        s.Table("odd \"tab` le");
        s.Field("ID", &Odd::ID).AutoIncrement().Column("the \"id` col");
        s.Field("Value", &Odd::Value).Column("va`l \"ue").Index("odd \"idx` name");
        // The soft-delete column has an awkward name too, so conditions on it need the same
        // quoting as the listed columns.
        s.Field("DeletedAt", &Odd::DeletedAt).SoftDelete().Column("gone `at\"");
    }
};

}  // namespace testrec
