// Plug-ins through the server binary, run in the server folder of a scratch tree (autocode.root is then the
// scratch tree): installation of uploaded archives, hostile ones included, and the scaffold of a new plug-in, whose
// files must compile against this tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "integration/console_access/console_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace consoletest;
using json = nlohmann::json;

// Tests fill this by position, so the field order matters: {"ok/server/plugin/ok/f", "x", 0,
// 10000} means no recorded mode and 10000 copies. A name ending in "/" makes a directory entry and
// its content is ignored; for a symbolic link the content is the link's target.
struct Item {
    std::string name;
    std::string content;
    std::uint32_t mode = 0;  // unix mode with its file type; 0: none recorded
    int copies = 1;          // the same content under name + "." + i when above 1
};

// A zip archive of `items`, built with libzip, as bytes.
std::string MakeZip(const fs::path& path, const std::vector<Item>& items) {
    int err = 0;
    // Archives are built again and again at the same path, so ZIP_TRUNCATE is needed to drop the
    // entries of the one before.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (const Item& item : items) {
        for (int i = 0; i < item.copies; ++i) {
            // With copies = 9 the name "zeros" yields "zeros.0" to "zeros.8"; with copies = 1 the
            // name is used unchanged.
            const std::string name = item.copies > 1 ? item.name + "." + std::to_string(i) : item.name;
            zip_int64_t index;
            if (name.ends_with("/")) {
                index = zip_dir_add(z, name.c_str(), ZIP_FL_ENC_RAW);
            } else {
                // The last argument 0 leaves the buffer with the caller: libzip neither copies nor
                // frees it and reads it only in zip_close. The items must therefore stay alive and
                // unchanged until then, which is why the loop takes them by reference.
                zip_source_t* src = zip_source_buffer(z, item.content.data(), item.content.size(), 0);
                index = zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
            }
            EXPECT_GE(index, 0) << name << ": " << zip_strerror(z);
            // The fastest deflate keeps building the large archives short.
            if (!name.ends_with("/")) zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
            // Zip keeps the unix mode in the upper 16 bits of the external attributes. S_IFLNK |
            // 0777 is 0xA1FF, stored as 0xA1FF0000, and that is what marks an entry as a link
            // rather than a file.
            if (item.mode != 0) {
                zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 item.mode << 16);
            }
        }
    }
    // Compression and writing happen in this call, so the file can be read back only after it.
    EXPECT_EQ(zip_close(z), 0);
    return srvtest::ReadText(path);
}

// Directory entries of the parts, as archivers write them.
std::vector<Item> Dirs(const std::string& top, const std::vector<std::string>& parts) {
    // Dirs("ok", {"server"}) gives four entries: ok/, ok/server/, ok/server/plugin/ and
    // ok/server/plugin/ok/. Each further part adds three. Tests rely on this count and order when
    // they insert entries by index or expect a number of entries.
    std::vector<Item> out{{top + "/", ""}};
    for (const std::string& p : parts) {
        out.push_back({top + "/" + p + "/", ""});
        out.push_back({top + "/" + p + "/plugin/", ""});
        out.push_back({top + "/" + p + "/plugin/" + top + "/", ""});
    }
    return out;
}

// Every path under `dir` but the server's log folder, relative to it.
std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> out;
    // The iterator is spelled out because skipping a folder needs disable_recursion_pending on the
    // iterator itself, which a range-based loop does not expose.
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), dir).string();
        // The comparison only matches when `dir` is the scratch root. The log folder is left out
        // because the running server may write there between two listings that must be equal.
        if (rel == "tree/server/log") {
            it.disable_recursion_pending();
            continue;
        }
        out.insert(rel);
    }
    return out;
}

// One database, scratch tree and server process serve the whole suite, so what one test installs
// or scaffolds is still there for the next. Each test that creates plug-ins therefore uses names
// of its own (demo, shop, greeter, bare, notes, slashed), and checks for "nothing written" compare
// a listing taken just before the request instead of expecting an empty tree. A new test must pick
// an unused name, or it gets the answer for an existing plug-in.
class Plugins : public ::testing::Test {
protected:
    // The order matters: the folders, the seeded database and plugins.yaml must be in place before
    // the server starts, since it runs inside this tree with that file as its configuration.
    static void SetUpTestSuite() {
        db_ = new ScratchDb(Kind::MySQL);
        scratch_ = new testsupport::TempDir();
        zips_ = new testsupport::TempDir();
        const fs::path server = ServerFolder();
        fs::create_directories(server / "resource");
        fs::copy(fs::path(SOURCE_DIR) / "server/resource/lang", server / "resource/lang", fs::copy_options::recursive);
        fs::copy(fs::path(SOURCE_DIR) / "server/resource/plug_template", server / "resource/plug_template",
                 fs::copy_options::recursive);
        fs::create_directories(server / "templates/x");
        fs::copy_file(fs::path(SOURCE_DIR) / "server/templates/pages/index.tmpl", server / "templates/x/index.tmpl");
        // The built-in plug-in the tree already holds.
        fs::create_directories(server / "plugin/email");
        std::ofstream(server / "plugin/email/main.h") << "// built in\n";
        {
            // The block closes this handle before the seeding calls below, which are given the
            // database object instead.
            auto handle = db_->Open();
            policy::SqlAdapter::EnsureTable(*handle, service::system::CasbinService::kRuleTable);
            handle->Close();
        }
        SeedTokenUsers(*db_);
        Rule(*db_, "888", "/autoCode/installPlugin", "POST");
        Rule(*db_, "888", "/autoCode/createPlug", "POST");
        port_ = testsupport::FreePort();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the server can read it. The autocode paths decide where the tests look
        // later: server parts under server/plugin/<name>, browser parts under
        // web/src/plugin/<name>.
        std::ofstream(server / "plugins.yaml") << srvtest::ConfigText(
            port_, Primary(*db_, {{"autocode",
                                   "{transfer-restart: false, root: '', server: /server, server-plug: /plugin/%s, "
                                   "web: /web/src}"}}));
        server_ = new testsupport::Child(srvtest::ServerBinary(), {"-c", "plugins.yaml"}, server);
        // Waits at most 30 seconds and gives up early if the process exits. Ready means both that
        // this child has printed its address and that the port accepts connections; an open port
        // alone would not show that it belongs to this child.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline && server_->Running() &&
               !(server_->Stdout().find("address->:" + std::to_string(port_)) != std::string::npos &&
                 srvtest::Connectable(port_))) {
            std::this_thread::sleep_for(20ms);
        }
        // The loop can also end by timeout or by the child's exit, so the port is tried once more
        // and the server's output is shown on failure.
        ASSERT_TRUE(srvtest::Connectable(port_)) << Output(*server_);
    }
    // The server goes first because it runs in the scratch tree and works with the database that
    // are removed after it.
    static void TearDownTestSuite() {
        delete server_;
        delete scratch_;
        delete zips_;
        delete db_;
    }

    static fs::path Tree() { return scratch_->path() / "tree"; }
    static fs::path ServerFolder() { return Tree() / "server"; }

    static Reply Post(const std::string& path, const std::string& body, const std::string& type) {
        testsupport::HttpRequest r;
        r.method = "POST";
        r.url = "http://127.0.0.1:" + std::to_string(port_) + path;
        r.timeout_ms = 120000;
        r.headers = {"Content-Type: " + type, "x-token: " + Token({})};
        r.body = body;
        Reply out{testsupport::Http(r), {}};
        // With exceptions turned off, a reply that is not JSON becomes a discarded value here.
        // Calling value() on it later throws, which gtest reports as a failure of the test that
        // made the request.
        out.body = json::parse(out.http.body, nullptr, false);
        return out;
    }
    static Reply Install(const std::string& archive) {
        // A multipart body has no escaping: the archive's raw bytes sit between the boundary
        // lines, so the boundary has to be text that does not occur in an archive.
        const std::string boundary = "plugins-test-5e2a";
        return Post("/autoCode/installPlugin",
                    "--" + boundary + "\r\nContent-Disposition: form-data; name=\"plug\"; filename=\"plug.zip\"\r\n" +
                        "Content-Type: application/zip\r\n\r\n" + archive + "\r\n--" + boundary + "--\r\n",
                    "multipart/form-data; boundary=" + boundary);
    }
    // Each call overwrites the same plug.zip and returns its bytes, so only the returned string
    // stays valid for an earlier archive.
    std::string Zip(const std::vector<Item>& items) { return MakeZip(zips_->path() / "plug.zip", items); }

    static ScratchDb* db_;
    static testsupport::TempDir* scratch_;
    static testsupport::TempDir* zips_;  // archives are built here, outside the tree
    static testsupport::Child* server_;
    static int port_;
};
ScratchDb* Plugins::db_ = nullptr;
testsupport::TempDir* Plugins::scratch_ = nullptr;
testsupport::TempDir* Plugins::zips_ = nullptr;
testsupport::Child* Plugins::server_ = nullptr;
int Plugins::port_ = 0;

// Most cases add one bad entry to an otherwise acceptable archive, so the refusal can only come
// from that entry, and the exact message pins which check answered. Every case must also leave the
// set of paths in the scratch tree as it was.
TEST_F(Plugins, HostileArchivesAreRefusedAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        std::string msg;
    };
    // Takes the list by value, so `good` stays unchanged between cases and calls can be nested to
    // add two entries, as the link case does.
    auto with = [](std::vector<Item> items, Item bad) {
        items.push_back(std::move(bad));
        return items;
    };
    // Five entries: four directories and main.h. With 10000 copies added this makes the 10005
    // named in the expected message.
    const std::vector<Item> good = with(Dirs("ok", {"server"}), {"ok/server/plugin/ok/main.h", "// ok\n"});
    // 32 MiB, or 33554432 bytes. Eight copies come to exactly the limit of 268435456, so nine
    // copies (301989888) are clearly over it.
    const std::string zeros(32 << 20, '\0');
    // The inner parent steps climb four levels from a folder three deep, ending one level above
    // the archive's root. The absolute path points into the scratch folder, where the listing
    // would show a stray file. In the link case the message names the link itself, so the refusal
    // comes at that entry and not at the file behind it.
    const Case cases[] = {
        {"parent step", with(good, {"../escaped.txt", "x"}), "../escaped.txt 文件名不合法"},
        {"parent steps inside", with(good, {"ok/server/plugin/../../../../escaped.txt", "x"}),
         "ok/server/plugin/../../../../escaped.txt 文件名不合法"},
        {"absolute path", with(good, {(scratch_->path() / "escaped.txt").string(), "x"}),
         (scratch_->path() / "escaped.txt").string() + " 文件名不合法"},
        {"backslash path", with(good, {"..\\..\\escaped.txt", "x"}), "..\\..\\escaped.txt 文件名不合法"},
        {"link pointing out, then a file through it",
         with(with(good, {"ok/server/plugin/ok/up", "../../../../../..", S_IFLNK | 0777}),
              {"ok/server/plugin/ok/up/escaped.txt", "x"}),
         "ok/server/plugin/ok/up 文件名不合法"},
        {"10,000 entries", with(good, {"ok/server/plugin/ok/f", "x", 0, 10000}),
         "archive holds 10005 entries, more than 4096"},
        {"zip bomb", with(good, {"ok/server/plugin/ok/zeros", zeros, 0, 9}),
         "archive unpacks to more than 268435456 bytes"},
        {"no plug-in layout", {{"readme.txt", "hello"}}, "非标准插件，请按照文档自动迁移使用"},
        {"existing plug-in name",
         with(Dirs("email", {"server"}), {"email/server/plugin/email/main.h", "// replaced\n"}),
         "/server已存在同名插件，请自行手动安装"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = Zip(c.items);
        // Nine times 32 MiB is 288 MiB, so an archive below 2 MiB expands more than 144 times.
        // This makes sure the case tests the unpacked size and not the size of the upload.
        if (std::string(c.what) == "zip bomb") ASSERT_LT(archive.size(), 2u << 20);  // over a hundredfold
        const std::set<std::string> before = Listing(scratch_->path());
        Reply r = Install(archive);
        // Code 7 is the refusal and 0 the success in these replies; -1 stands in when the field is
        // absent, so a missing code fails the check too.
        EXPECT_EQ(r.body.value("code", -1), 7) << r.http.body;
        EXPECT_EQ(r.body.value("msg", ""), c.msg);
        EXPECT_EQ(Listing(scratch_->path()), before);
        // Checked apart from the listing, because a folder left by an earlier case would be in
        // both listings and compare equal.
        EXPECT_FALSE(fs::exists(ServerFolder() / "zdk-plug-temp"));
    }
    // This place lies beside the scratch folder, out of reach of the listings above.
    EXPECT_FALSE(fs::exists(scratch_->path().parent_path() / "escaped.txt"));
    // Listings compare paths only, so an overwritten file would go unnoticed without reading its
    // content.
    EXPECT_EQ(srvtest::ReadText(ServerFolder() / "plugin/email/main.h"), "// built in\n");
}

// The `code` of each answer is the index of that part's plugin folder in the archive's entry list,
// or -1 when the part is absent. The browser part is answered first even though the server part
// comes first in the archive.
TEST_F(Plugins, BothPartsAreCopiedIntoTheTreeAndAnsweredByPosition) {
    std::vector<Item> items = Dirs("demo", {"server", "web"});
    // Dirs: demo/ server/ server/plugin/ server/plugin/demo/ web/ web/plugin/ web/plugin/demo/
    items.insert(items.begin() + 4, {"demo/server/plugin/demo/main.h", "// demo\n"});
    // Inserted at the same index as main.h, so it ends up before it, at 4, and pushes web/plugin
    // to 7. The expected 6 therefore proves that the junk entry is dropped before positions are
    // counted.
    items.insert(items.begin() + 4, {"demo/server/plugin/demo/.DS_Store", "junk"});
    items.push_back({"demo/web/plugin/demo/api.js", "export default {}\n"});
    items.push_back({"__MACOSX/demo/._api.js", "junk"});
    Reply r = Install(Zip(items));
    ASSERT_EQ(r.body.value("code", -1), 0) << r.http.body;
    // After dropping the debris: 0 demo, 1 server, 2 server/plugin, 3 …/demo, 4 main.h, 5 web, 6 web/plugin …
    EXPECT_EQ(r.body["data"],
              json::parse(R"([{"code":6,"msg":"web插件安装成功"},{"code":2,"msg":"server插件安装成功"}])"));
    EXPECT_EQ(srvtest::ReadText(ServerFolder() / "plugin/demo/main.h"), "// demo\n");
    // The set-up creates no web folder, so the installation has to make the whole path down to the
    // plug-in.
    EXPECT_EQ(srvtest::ReadText(Tree() / "web/src/plugin/demo/api.js"), "export default {}\n");
    EXPECT_FALSE(fs::exists(ServerFolder() / "plugin/demo/.DS_Store"));
    EXPECT_FALSE(fs::exists(ServerFolder() / "zdk-plug-temp"));

    // A browser-only archive: the server part is reported missing, and the installation succeeds.
    std::vector<Item> web = Dirs("shop", {"web"});
    web.push_back({"shop/web/plugin/shop/index.vue", "<template/>\n"});
    Reply w = Install(Zip(web));
    ASSERT_EQ(w.body.value("code", -1), 0) << w.http.body;
    // The entries are shop/, shop/web/ and shop/web/plugin/, which puts the plugin folder at index
    // 2.
    EXPECT_EQ(w.body["data"][0], json::parse(R"({"code":2,"msg":"web插件安装成功"})"));
    EXPECT_EQ(
        w.body["data"][1],
        json::parse(
            R"({"code":-1,"msg":"server端插件未成功安装，请按照文档自行解压安装，如果为纯前端插件请忽略此条提示"})"));
    EXPECT_TRUE(fs::exists(Tree() / "web/src/plugin/shop/index.vue"));
    EXPECT_FALSE(fs::exists(ServerFolder() / "plugin/shop"));

    // The same again: the browser part's name is taken.
    Reply again = Install(Zip(items));
    // Both demo folders exist by now, yet only the browser side is named, so that part's clash is
    // the one reported.
    EXPECT_EQ(again.body.value("msg", ""), "/web/src已存在同名插件，请自行手动安装");
    EXPECT_FALSE(fs::exists(ServerFolder() / "zdk-plug-temp"));
}

// Compiles the scaffolded sources of `snake` as one translation unit against this tree; the compiler's output.
std::string CompileScaffold(const fs::path& tree, const std::string& snake) {
    const fs::path folder = tree / "server/plugin" / snake;
    // The .cc ending keeps this file out of the loop below, which collects only .cpp files;
    // otherwise it would include itself.
    std::ofstream unit(folder / "all_sources.cc");
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.path().extension() == ".cpp") unit << "#include \"" << e.path().string() << "\"\n";
    }
    // The compiler is a separate process, so the text has to be flushed to disk before it starts.
    unit.close();
    // -fsyntax-only checks the code without producing an object file, so nothing is linked. The
    // scratch server folder is searched first for the scaffolded headers, then the real source
    // tree supplies the rest.
    testsupport::Child cc(
        "/usr/bin/c++",
        {"-std=c++20", "-fsyntax-only", "-DBOOST_ASIO_NO_DEPRECATED", "-I", (tree / "server").string(), "-I",
         std::string(SOURCE_DIR) + "/server", (folder / "all_sources.cc").string()},
        tree);
    const int status = cc.Wait(std::chrono::minutes(10));
    // Removed on success and failure alike, so that the plug-in folder holds only what the
    // scaffold wrote.
    fs::remove(folder / "all_sources.cc");
    // An empty string means success. Callers compare with "", so a failure prints the exit status
    // and the compiler's messages.
    return status == 0 ? std::string() : "exit " + std::to_string(status) + "\n" + cc.Stderr();
}

TEST_F(Plugins, ScaffoldWritesThePlugInFilesWhichCompile) {
    // In these brace lists a list of string-keyed pairs becomes an object, and one more brace
    // level makes an array. "response" is thus an array holding one object, and "global" an array
    // of two.
    const json full = {
        {"plugName", "Greeter"},
        {"routerGroup", "greeter"},
        {"hasGlobal", true},
        {"hasRequest", true},
        {"hasResponse", true},
        {"global",
         {{{"key", "Prefix"}, {"type", "std::string"}, {"desc", "前缀"}}, {{"key", "Unused"}, {"type", "int"}}}},
        {"request",
         {{{"key", "Name"}, {"type", "std::string"}, {"desc", "名字"}},
          {{"key", "Times"}, {"type", "std::int64_t"}, {"desc", "次数"}}}},
        {"response", {{{"key", "Text"}, {"type", "std::string"}, {"desc", "问候"}}}}};
    Reply r = Post("/autoCode/createPlug", full.dump(), "application/json");
    ASSERT_EQ(r.body.value("code", -1), 0) << r.http.body;
    const fs::path folder = ServerFolder() / "plugin/greeter";
    std::set<std::string> files;
    // Directories are skipped, and the whole set is compared, so an extra file fails the test just
    // as a missing one does.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files.insert(fs::relative(e.path(), folder).string());
    EXPECT_EQ(files, (std::set<std::string>{"main.h", "main.cpp", "api/api.h", "api/api.cpp", "config/config.h",
                                            "global/global.h", "global/global.cpp", "model/request/request.h",
                                            "model/response/response.h", "router/router.h", "router/router.cpp",
                                            "service/service.h", "service/service.cpp"}));
    const std::string main = srvtest::ReadText(folder / "main.cpp");
    // "Greeter" is used as given for the class name, in lower case for the folder, and the router
    // group becomes the returned path.
    EXPECT_NE(main.find("std::string GreeterPlugin::RouterPath() const { return \"greeter\"; }"), std::string::npos);
    // The settings parameter goes with the requested global part; the bare plug-in below gets a
    // factory without arguments.
    EXPECT_NE(main.find("CreateGreeterPlug(config::Config settings)"), std::string::npos) << main;
    const std::string config = srvtest::ReadText(folder / "config/config.h");
    EXPECT_NE(config.find("std::string Prefix{};  // 前缀"), std::string::npos) << config;
    EXPECT_EQ(config.find("Unused"), std::string::npos) << "an entry without a comment is left out";
    const std::string request = srvtest::ReadText(folder / "model/request/request.h");
    EXPECT_NE(request.find("s.Field(\"Times\", &Request::Times)"), std::string::npos) << request;
    EXPECT_EQ(CompileScaffold(Tree(), "greeter"), "");

    // Nothing optional: the same files, without the optional parts, still compile.
    const json bare = {{"plugName", "Bare"}, {"routerGroup", "bare"}};
    ASSERT_EQ(Post("/autoCode/createPlug", bare.dump(), "application/json").body.value("code", -1), 0);
    const std::string bare_main = srvtest::ReadText(ServerFolder() / "plugin/bare/main.h");
    EXPECT_NE(bare_main.find("CreateBarePlug();"), std::string::npos) << bare_main;
    EXPECT_EQ(srvtest::ReadText(ServerFolder() / "plugin/bare/model/request/request.h").find("struct"),
              std::string::npos);
    EXPECT_EQ(CompileScaffold(Tree(), "bare"), "");
}

TEST_F(Plugins, ScaffoldNeverWritesOverAnExistingPlugIn) {
    const std::set<std::string> before = Listing(scratch_->path());
    // "Email" is the built-in mail plug-in's folder "email".
    const json over_builtin = {{"plugName", "Email"},
                               {"routerGroup", "email"},
                               {"hasGlobal", true},
                               {"global", {{{"key", "Host"}, {"type", "std::string"}, {"desc", "主机"}}}}};
    Reply r = Post("/autoCode/createPlug", over_builtin.dump(), "application/json");
    EXPECT_EQ(r.body.value("code", -1), 7) << r.http.body;
    EXPECT_EQ(r.body.value("msg", ""), "已存在同名插件: email，未写入任何文件");
    EXPECT_EQ(Listing(scratch_->path()), before);
    EXPECT_EQ(srvtest::ReadText(ServerFolder() / "plugin/email/main.h"), "// built in\n");

    // A scaffold made before is not rewritten either.
    const json first = {{"plugName", "Notes"}, {"routerGroup", "notes"}};
    ASSERT_EQ(Post("/autoCode/createPlug", first.dump(), "application/json").body.value("code", -1), 0);
    // The temporary stream closes at the end of the statement, so the edit is on disk before the
    // second request. Without changed content, a rewrite with the same scaffold could not be told
    // from leaving the file alone.
    std::ofstream(ServerFolder() / "plugin/notes/main.h", std::ios::trunc) << "// edited by hand\n";
    const std::set<std::string> scaffolded = Listing(scratch_->path());
    Reply again = Post("/autoCode/createPlug", first.dump(), "application/json");
    EXPECT_EQ(again.body.value("msg", ""), "已存在同名插件: notes，未写入任何文件");
    EXPECT_EQ(Listing(scratch_->path()), scaffolded);
    EXPECT_EQ(srvtest::ReadText(ServerFolder() / "plugin/notes/main.h"), "// edited by hand\n");
}

// A backslash at the end of a // comment joins the next source line to the comment, which would
// silently remove the following line from the code. The scaffold drops it and still succeeds.
TEST_F(Plugins, ScaffoldCommentsStayOnTheirLine) {
    const json body = {{"plugName", "Slashed"},
                       {"routerGroup", "slashed"},
                       {"hasGlobal", true},
                       {"global", {{{"key", "Prefix"}, {"type", "std::string"}, {"desc", "前缀\\"}}}}};
    Reply r = Post("/autoCode/createPlug", body.dump(), "application/json");
    ASSERT_EQ(r.body.value("code", -1), 0) << r.http.body;
    const std::string config = srvtest::ReadText(ServerFolder() / "plugin/slashed/config/config.h");
    // The line break in the searched text matters: it shows that nothing follows the description
    // on its line.
    EXPECT_NE(config.find("std::string Prefix{};  // 前缀\n"), std::string::npos) << config;
}

// Each request has one value that would change the path or the generated code if copied as it
// stands. The message is the same for all of them, so the test pins the refusal and the untouched
// tree, not which value was objected to.
TEST_F(Plugins, ScaffoldRefusesNamesThatAreNotIdentifiers) {
    struct Case {
        const char* what;
        json body;
    };
    // The line break in the last case would end the // comment and turn the rest of the
    // description into code. Unlike the trailing backslash, which is dropped, it makes the whole
    // request fail.
    const Case cases[] = {
        {"plug name with a parent step", {{"plugName", "../../evil"}, {"routerGroup", "x"}}},
        {"plug name with a slash", {{"plugName", "a/b"}, {"routerGroup", "x"}}},
        {"router group with a quote", {{"plugName", "Quoted"}, {"routerGroup", "x\"); system(\"id"}}},
        {"key with code",
         {{"plugName", "Keyed"},
          {"routerGroup", "k"},
          {"hasGlobal", true},
          {"global", {{{"key", "a; int b"}, {"type", "int"}, {"desc", "d"}}}}}},
        {"type with code",
         {{"plugName", "Typed"},
          {"routerGroup", "t"},
          {"hasRequest", true},
          {"request", {{{"key", "a"}, {"type", "int a; }; void f() {"}, {"desc", "d"}}}}}},
        {"comment breaking its line",
         {{"plugName", "Lined"},
          {"routerGroup", "l"},
          {"hasResponse", true},
          {"response", {{{"key", "a"}, {"type", "int"}, {"desc", "d\nvoid f();"}}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<std::string> before = Listing(scratch_->path());
        Reply r = Post("/autoCode/createPlug", c.body.dump(), "application/json");
        EXPECT_EQ(r.body.value("code", -1), 7) << r.http.body;
        EXPECT_EQ(r.body.value("msg", ""), "预览失败");
        EXPECT_EQ(Listing(scratch_->path()), before);
    }
    // From server/plugin, the name "../../evil" leads up two levels to this path.
    EXPECT_FALSE(fs::exists(Tree() / "evil"));
}

}  // namespace
