/*
 * Checks how linked records are written, loaded and unlinked, for join tables, for child rows that
 * carry their owner's key and for a single referenced record. Tests first store the linked
 * records, then change the links through an association bound to one owner and read them back
 * through Preload or the association itself. A second owner is usually present, to show that a
 * change or a load stays with the right one. Roles are compared as sorted keys, since their order
 * is not part of what is tested.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "integration/sql_layer/fixture.h"
#include "platform/sql/query.h"
#include "unit/sql_builder/test_records.h"

namespace {

using testrec::Menu;
using testrec::MenuParam;
using testrec::Role;
using testrec::User;

SQL_LAYER_SUITE(SqlRelations);

// Reduces roles to their keys in ascending order, so comparisons do not depend on the order in
// which the server returns them.
std::vector<std::uint64_t> Sorted(const std::vector<Role>& roles) {
    std::vector<std::uint64_t> out;
    for (const auto& r : roles) out.push_back(r.AuthorityId);
    std::sort(out.begin(), out.end());
    return out;
}

Role MakeRole(std::uint64_t id) {
    Role r;
    r.AuthorityId = id;
    r.AuthorityName = "role " + std::to_string(id);
    return r;
}

// Counts the join rows directly, so a duplicate link shows even if loading the relation would hide
// it. An aggregate without grouping always gives one row, so the cell can be read unchecked.
std::int64_t JoinRows(sql::Database& db, std::uint64_t user) {
    return *db.Raw("SELECT count(*) FROM user_roles WHERE user_id = ?", user).i64(0, 0);
}

// Takes one user's links through every kind of change: {1,2} becomes {1,3}, {1,2,3}, {1,3}, {2}
// and finally none.
TEST_P(SqlRelations, ManyToManyReplaceAppendDeleteClear) {
    sql::AutoMigrate<Role, User, Menu>(*db);
    EXPECT_TRUE(sql::HasTable(*db, "user_roles"));
    std::vector<Role> roles = {MakeRole(1), MakeRole(2), MakeRole(3)};
    db->Model<Role>().Create(roles);

    // Creating a user with roles writes the join rows.
    User u;
    u.Username = "r";
    u.AuthorityId = 2;
    u.Authorities = {MakeRole(1), MakeRole(2)};
    db->Model<User>().Create(u);
    // Linked to role 3, which the first user also gains and loses below, so an unlink that ignored
    // the owner would be noticed at the end.
    User other;
    other.Username = "other";
    other.Authorities = {MakeRole(3)};
    db->Model<User>().Create(other);
    EXPECT_EQ(JoinRows(*db, u.ID), 2);

    const User loaded = db->Model<User>().Where("id = ?", u.ID).Preload("Authorities").Preload("Authority").First();
    EXPECT_EQ(Sorted(loaded.Authorities), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(loaded.Authority.AuthorityId, 2u);
    EXPECT_EQ(loaded.Authority.AuthorityName, "role 2");

    auto roles_of = db->Model<User>().Association<Role>("Authorities", u);
    EXPECT_EQ(roles_of.Count(), 2);
    // Replace works towards the given set: of the links 1 and 2, 1 stays, 2 goes and 3 is added.
    roles_of.ReplaceKeys(std::vector<std::uint64_t>{3, 1});
    EXPECT_EQ(Sorted(roles_of.Find()), (std::vector<std::uint64_t>{1, 3}));
    // Role 3 is linked already and 2 is given twice, so just one join row may be added.
    roles_of.AppendKeys(std::vector<std::uint64_t>{3, 2, 2});
    EXPECT_EQ(Sorted(roles_of.Find()), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(JoinRows(*db, u.ID), 3);  // no duplicates
    roles_of.Delete({MakeRole(2)});
    EXPECT_EQ(Sorted(roles_of.Find()), (std::vector<std::uint64_t>{1, 3}));
    roles_of.Replace({MakeRole(2)});
    EXPECT_EQ(Sorted(roles_of.Find()), (std::vector<std::uint64_t>{2}));
    roles_of.Clear();
    EXPECT_EQ(roles_of.Count(), 0);
    roles_of.Append({MakeRole(1)});
    // Replacing with an empty list removes all links, the same result as Clear; the role appended
    // before gives it something to remove.
    roles_of.Replace({});
    EXPECT_EQ(roles_of.Count(), 0);

    // The other user's links were never touched.
    EXPECT_EQ(JoinRows(*db, other.ID), 1);
    auto all = db->Model<User>().Order("id").Preload("Authorities").Find();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_TRUE(all[0].Authorities.empty());
    EXPECT_EQ(Sorted(all[1].Authorities), (std::vector<std::uint64_t>{3}));
}

// Loads two levels for several owners at once. Role 7 has menus m0 and m2, role 8 has m1, and both
// users hold role 8, so its menus must arrive under each of them.
TEST_P(SqlRelations, PreloadSeveralOwnersAndNestedPaths) {
    sql::AutoMigrate<Menu, MenuParam, Role, User>(*db);
    std::vector<Menu> menus(3);
    for (std::size_t i = 0; i < menus.size(); ++i) {
        menus[i].Name = "m" + std::to_string(i);
        menus[i].Meta.Title = "title " + std::to_string(i);
    }
    db->Model<Menu>().Create(menus);
    std::vector<Role> roles = {MakeRole(7), MakeRole(8)};
    db->Model<Role>().Create(roles);
    db->Model<Role>().Association<Menu>("Menus", roles[0]).Append({menus[0], menus[2]});
    db->Model<Role>().Association<Menu>("Menus", roles[1]).Append({menus[1]});

    std::vector<User> users(2);
    users[0].Username = "both";
    users[0].AuthorityId = 7;
    users[0].Authorities = {roles[0], roles[1]};
    users[1].Username = "one";
    users[1].AuthorityId = 99;  // no such role: the relation stays empty
    users[1].Authorities = {roles[1]};
    db->Model<User>().Create(users);

    // A dotted path loads the roles and then the menus of those roles; Order makes found[0] the
    // user "both".
    auto found = db->Model<User>().Order("id").Preload("Authorities.Menus").Preload("Authority").Find();
    ASSERT_EQ(found.size(), 2u);
    ASSERT_EQ(found[0].Authorities.size(), 2u);
    // The roles are told apart by key, because their order within the user is not fixed.
    for (const auto& r : found[0].Authorities) {
        std::vector<std::string> names;
        for (const auto& m : r.Menus) names.push_back(m.Name);
        std::sort(names.begin(), names.end());
        if (r.AuthorityId == 7)
            EXPECT_EQ(names, (std::vector<std::string>{"m0", "m2"}));
        else
            EXPECT_EQ(names, (std::vector<std::string>{"m1"}));
    }
    ASSERT_EQ(found[1].Authorities.size(), 1u);
    ASSERT_EQ(found[1].Authorities[0].Menus.size(), 1u);
    EXPECT_EQ(found[1].Authorities[0].Menus[0].Meta.Title, "title 1");
    EXPECT_EQ(found[0].Authority.AuthorityId, 7u);
    // The missing role 99 leaves a default record with key 0, and the load itself does not fail.
    EXPECT_EQ(found[1].Authority.AuthorityId, 0u);
    EXPECT_THROW(db->Model<User>().Preload("NoSuchRelation").Find(), sql::Error);
}

// Covers children that hold the owner's key. The steps share menu m, and the last one drops the
// child table, so nothing that needs it can follow.
TEST_P(SqlRelations, HasManyChildrenWrittenLoadedAndUnlinked) {
    sql::AutoMigrate<Menu, MenuParam>(*db);
    Menu m;
    m.Name = "with params";
    m.Meta.Title = "t";
    m.Parameters.resize(2);
    m.Parameters[0].Key = "k1";
    m.Parameters[1].Key = "k2";
    db->Model<Menu>().Create(m);
    ASSERT_NE(m.ID, 0u);
    // Create stores the menu first, since its generated key has to go into the children, and
    // writes the keys back into the records passed in.
    EXPECT_EQ(m.Parameters[0].MenuID, m.ID);
    EXPECT_NE(m.Parameters[1].ID, 0u);

    Menu empty;
    empty.Name = "no params";
    db->Model<Menu>().Create(empty);

    auto menus = db->Model<Menu>().Order("id").Preload("Parameters").Find();
    ASSERT_EQ(menus.size(), 2u);
    ASSERT_EQ(menus[0].Parameters.size(), 2u);
    EXPECT_EQ(menus[0].Parameters[1].Key, "k2");
    EXPECT_EQ(menus[0].Meta.Title, "t");
    EXPECT_TRUE(menus[1].Parameters.empty());

    // Soft-deleted children are not loaded.
    db->Model<MenuParam>().Delete(m.Parameters[0]);
    EXPECT_EQ(db->Model<Menu>().Where("id = ?", m.ID).Preload("Parameters").First().Parameters.size(), 1u);

    auto params = db->Model<Menu>().Association<MenuParam>("Parameters", m);
    EXPECT_EQ(params.Count(), 1);
    // Clear unlinks without deleting: the child can still be read by its key below, and only its
    // reference to the menu is gone.
    params.Clear();
    EXPECT_EQ(params.Count(), 0);
    EXPECT_EQ(db->Model<MenuParam>().Where("id = ?", m.Parameters[1].ID).First().MenuID, 0u);  // NULL reads as 0
    params.Append({m.Parameters[1]});
    EXPECT_EQ(params.Find().at(0).Key, "k2");
    EXPECT_THROW(params.Append({MenuParam{}}), sql::Error);  // not stored yet: nothing to link

    // A failure while writing the children leaves no half-written menu behind.
    db->Exec("DROP TABLE sys_menu_params");
    Menu broken;
    broken.Name = "broken";
    broken.Parameters.resize(1);
    // The menu row is written before its children, so the failing child insert has to undo it; the
    // count of 0 shows that both belong to one transaction.
    EXPECT_THROW(db->Model<Menu>().Create(broken), sql::Error);
    EXPECT_EQ(db->Model<Menu>().Where("name = ?", "broken").Count(), 0);
}

}  // namespace
