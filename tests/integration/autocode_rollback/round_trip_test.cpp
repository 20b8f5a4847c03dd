// A package and a module generated into it in a committed copy of the tree, the copy built, then the generation
// rolled back: the tree is as committed again but for the waste folder, and the API rows and the table are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "integration/autocode/scratch_tree.h"
#include "integration/console_access/console_fixture.h"
#include "model/system/sys_api.h"
#include "model/system/sys_auto_code.h"
#include "model/system/sys_auto_code_history.h"
#include "model/system/sys_operation_record.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"

namespace {

namespace fs = std::filesystem;
using namespace consoletest;
using namespace autocodetest;
using json = nlohmann::json;

// Runs git in `tree`; its standard output.
std::string Git(const fs::path& tree, std::vector<std::string> args) {
    // Identity and signing are set for each call, so a commit works on a machine with no git user
    // configured and a global signing setting cannot stop it. Options given with -C and -c must
    // come before the subcommand, which is why the caller's arguments are appended last.
    std::vector<std::string> all = {
        "-C", tree.string(), "-c", "user.name=test", "-c", "user.email=test@localhost", "-c", "commit.gpgsign=false"};
    all.insert(all.end(), args.begin(), args.end());
    testsupport::Child git("/usr/bin/git", all, tree);
    // A fatal ASSERT needs a function returning void, so a failed git is only recorded here and
    // the caller goes on with whatever was printed.
    EXPECT_EQ(git.Wait(120s), 0) << git.Stderr();
    return git.Stdout();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// The body for createTemp. Its "package" must name the package created before it, and "gadget" and
// "gadgets" return below as the API group, the file name and the table, so change them together.
json GadgetRequest() {
    return {{"structName", "Gadget"},
            {"tableName", "gadgets"},
            {"packageName", "gadget"},
            {"humpPackageName", "gadget"},
            {"abbreviation", "gadget"},
            {"description", "部件"},
            {"package", "shop"},
            {"autoCreateApiToSql", true},
            {"autoMoveFile", true},
            {"fields",
             {{{"fieldName", "Label"}, {"fieldType", "string"}, {"fieldDesc", "名"}, {"fieldSearchType", "LIKE"}},
              {{"fieldName", "Weight"}, {"fieldType", "float64"}, {"fieldDesc", "重"}}}}};
}

int CountFiles(const fs::path& dir) {
    int n = 0;
    std::error_code ec;
    // With the error code, a folder that does not exist counts as 0 files instead of throwing.
    for (const auto& e : fs::recursive_directory_iterator(dir, ec))
        if (e.is_regular_file()) ++n;
    return n;
}

TEST(GenerationRoundTrip, PackageModuleBuildAndRollBackLeaveOnlyTheWasteFolder) {
    // Declared before the server and the handle, so it is destroyed after both.
    ScratchDb db(Kind::MySQL);
    {
        auto handle = db.Open();
        sql::AutoMigrate<model::system::SysApi>(*handle);
        sql::AutoMigrate<model::system::SysAutoCode>(*handle);
        sql::AutoMigrate<model::system::SysAutoCodeHistory>(*handle);
        sql::AutoMigrate<model::system::SysOperationRecord>(*handle);
        policy::SqlAdapter::EnsureTable(*handle, service::system::CasbinService::kRuleTable);
        handle->Close();
    }
    // One rule for each route the test posts to; a call to another route needs its own entry here.
    for (const char* path : {"/autoCode/createPackage", "/autoCode/createTemp", "/autoCode/rollback"})
        Rule(db, "888", path, "POST");

    testsupport::TempDir scratch;
    const fs::path tree = scratch.path() / "tree";
    // The bound catches a listing that came back nearly empty, before a long build is tried on it.
    ASSERT_GT(CopyTree(tree), 100);
    const fs::path server_dir = tree / "server";
    // The copy brings no ".git" along, so it gets its own repository, and status below compares
    // with this copy alone.
    Git(tree, {"init", "-q"});
    // The server's own files in its folder are no part of the tree.
    std::ofstream(tree / ".git/info/exclude") << "/server/e2e.yaml\n/server/log/\n";
    Git(tree, {"add", "-A"});
    Git(tree, {"commit", "-q", "-m", "copy"});

    const std::string token = Token({});
    const int port = testsupport::FreePort();
    auto server = StartIn(srvtest::ServerBinary(), server_dir, port, db);
    ASSERT_TRUE(server);

    Reply package = CallAt(port, "POST", "/autoCode/createPackage", token, json{{"packageName", "shop"}}.dump());
    ASSERT_EQ(package.body.value("code", -1), 0) << package.http.body;
    // The package gets its own commit because the roll-back undoes only the module; uncommitted,
    // the package's files would show up in the final status.
    Git(tree, {"add", "-A"});
    Git(tree, {"commit", "-q", "-m", "package shop"});

    Reply made = CallAt(port, "POST", "/autoCode/createTemp", token, GadgetRequest().dump());
    // Success is read from the response headers here, not from a JSON "code" as with the other
    // calls.
    ASSERT_EQ(made.http.headers["success"], "true") << made.http.headers["msg"];
    EXPECT_TRUE(fs::is_regular_file(tree / "server/model/shop/gadget.h"));
    // Shows that the generation changed the tree, so the status after the roll-back has something
    // to prove.
    EXPECT_FALSE(Lines(Git(tree, {"status", "--porcelain"})).empty());

    // The package's enter headers and the module in them compile.
    ASSERT_EQ(Build(tree), 0);

    // The running server is still the binary started above, not the one just built, so the table
    // is made by hand to give deleteTable something to drop.
    db.Exec("CREATE TABLE gadgets (id bigint unsigned AUTO_INCREMENT PRIMARY KEY, label varchar(191))");
    auto handle = db.Open();
    ASSERT_EQ(handle->Model<model::system::SysApi>().Where("api_group = ?", "gadget").Count(), 6);
    // The database started empty and one module was generated, so the first row is taken as its
    // history.
    const auto history = handle->Model<model::system::SysAutoCodeHistory>().First();

    Reply back =
        CallAt(port, "POST", "/autoCode/rollback", token, json{{"id", history.ID}, {"deleteTable", true}}.dump());
    ASSERT_EQ(back.body.value("code", -1), 0) << back.http.body;

    // Porcelain output folds an untracked folder into one line, however many files it holds. A
    // registration line left behind would add an entry for the modified file.
    EXPECT_EQ(Lines(Git(tree, {"status", "--porcelain"})), (std::vector<std::string>{"?? rm_file/"}));
    EXPECT_EQ(handle->Model<model::system::SysApi>().Where("api_group = ?", "gadget").Count(), 0);
    EXPECT_EQ(handle->Raw("SHOW TABLES LIKE 'gadgets'").size(), 0u);
    EXPECT_EQ(handle->Model<model::system::SysAutoCodeHistory>().First().Flag, 1);
    const int wasted = CountFiles(tree / "rm_file");
    // The number follows from what the generator writes for one module; a file more or less per
    // module changes it.
    EXPECT_EQ(wasted, 11) << "every generated file is in the waste folder";

    // Once more: the files are gone already, nothing moves, and it still succeeds.
    Reply again = CallAt(port, "POST", "/autoCode/rollback", token, json{{"id", history.ID}}.dump());
    EXPECT_EQ(again.body.value("code", -1), 0) << again.http.body;
    // An unchanged count shows that the second run added no renamed duplicates to the waste
    // folder.
    EXPECT_EQ(CountFiles(tree / "rm_file"), wasted);
    EXPECT_EQ(Lines(Git(tree, {"status", "--porcelain"})), (std::vector<std::string>{"?? rm_file/"}));
}

}  // namespace
