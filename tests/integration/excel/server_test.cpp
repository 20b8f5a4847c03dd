// The spreadsheet routes through the real binary: the token and the role's access rules guard them, an uploaded
// workbook arrives as a streamed multipart body, and what export wrote loads back.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "integration/console_access/console_fixture.h"
#include "integration/excel/excel_fixture.h"

namespace {

using namespace consoletest;
namespace fs = std::filesystem;
using nlohmann::json;

// POST /excel/importExcel over HTTP with `content` as form file "file".
Reply Upload(const ServerDir& dir, const std::string& token, const std::string& content) {
    // The boundary appears in the header and around the part, and it must not occur in the
    // content, or the part would end early.
    const std::string boundary = "excel-server-test-3b9c";
    testsupport::HttpRequest r;
    r.method = "POST";
    r.url = dir.Url("/excel/importExcel");
    r.headers = {"Content-Type: multipart/form-data; boundary=" + boundary, "x-token: " + token};
    // The content is joined as a std::string, so the NUL bytes of a zip file survive. The blank
    // line ends the part's headers, and the final "--" closes the form.
    r.body = "--" + boundary +
             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"up.xlsx\"\r\n"
             "Content-Type: application/octet-stream\r\n\r\n" +
             content + "\r\n--" + boundary + "--\r\n";
    Reply out{testsupport::Http(r), {}};
    // With exceptions turned off, a body that is not JSON gives a discarded value instead of
    // throwing.
    out.body = json::parse(out.http.body, nullptr, false);
    return out;
}

// The steps build on each other: refusals while the directory is still empty, then export, import,
// load and download of the same workbook. The child is declared after the database and the
// directory, so it is destroyed before them.
TEST(ExcelServer, RoutesAreGuardedAndAnUploadLoadsBack) {
    ScratchDb db(Kind::MySQL);
    ServerDir dir(Primary(db, {{"excel.dir", srvtest::Q("./resource/excel/")}}));
    // The directory is created up front because an export into a missing one fails.
    fs::create_directories(dir.path() / "resource" / "excel");
    std::vector<RoleRule> rules = {{"888", "/excel/exportExcel", "POST"},
                                   {"888", "/excel/importExcel", "POST"},
                                   {"888", "/excel/loadExcel", "GET"},
                                   {"888", "/excel/downloadTemplate", "GET"}};
    auto child = StartWithRules(dir, db, rules);
    ASSERT_NE(child, nullptr);
    const std::string admin = Token({.role = 888});

    // Enough rows for a workbook of several zip blocks (the JSON body stays under the in-memory body bound).
    json menus = json::array();
    // The fields vary by row so that swapped or shifted rows show up. Sorts run from -8 to 8, and
    // every third menu is hidden: i = 1 gives path "p/7919", parent "0" and sort -7.
    for (int i = 1; i <= 5000; ++i)
        menus.push_back({{"ID", i},
                         {"name", "menu-" + std::to_string(i)},
                         {"path", "p/" + std::to_string(i * 7919)},
                         {"hidden", i % 3 == 0},
                         {"parentId", std::to_string(i / 10)},
                         {"sort", i % 17 - 8},
                         {"component", "view/" + std::to_string(i) + ".vue"}});
    const json body = {{"fileName", "all.xlsx"}, {"infoList", menus}};

    // One caller has no token at all, the other a token whose role is absent from the rules above.
    struct Case {
        const char* name;
        std::string token;
    } refused[] = {{"no token", ""}, {"a role without the rules", Token({.role = 9528})}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Reply r = Call(dir, "POST", "/excel/exportExcel", c.token, body.dump());
        EXPECT_EQ(r.body["code"], 7) << r.http.body.substr(0, 200);
        // The export must be stopped before it writes. This check works because the permitted
        // export of the same name comes later.
        EXPECT_FALSE(fs::exists(dir.path() / "resource" / "excel" / "all.xlsx"));
        EXPECT_EQ(Upload(dir, c.token, "whatever").body["code"], 7);
        EXPECT_EQ(Call(dir, "GET", "/excel/loadExcel", c.token).body["code"], 7);
    }

    Reply exported = Call(dir, "POST", "/excel/exportExcel", admin, body.dump());
    ASSERT_EQ(exported.http.status, 200) << exported.http.body.substr(0, 200);
    EXPECT_EQ(exported.http.headers["success"], "true");
    const std::string workbook = exported.http.body;
    // A zip file starts with "PK". The test stops here otherwise, since the remaining steps all
    // need this workbook.
    ASSERT_EQ(workbook.substr(0, 2), "PK");

    Reply imported = Upload(dir, admin, workbook);
    EXPECT_EQ(imported.body["code"], 0) << imported.http.body;
    EXPECT_EQ(imported.body["msg"], "导入成功");
    EXPECT_EQ(exceltest::ReadFile(dir.path() / "resource" / "excel" / "ExcelImport.xlsx"), workbook);

    Reply loaded = Call(dir, "GET", "/excel/loadExcel", admin);
    ASSERT_EQ(loaded.body["code"], 0) << loaded.http.body.substr(0, 300);
    EXPECT_EQ(loaded.body["data"]["total"], menus.size());
    ASSERT_EQ(loaded.body["data"]["list"].size(), menus.size());
    // A fatal assertion ends the test at the first difference, instead of printing up to 35,000
    // failures for 5000 menus of 7 fields.
    for (std::size_t i = 0; i < menus.size(); ++i)
        for (const auto& [key, value] : menus[i].items())
            ASSERT_EQ(loaded.body["data"]["list"][i][key], value) << "menu " << i << " " << key;

    // Exports and templates share one directory, so the exported workbook can be fetched by name.
    Reply download = Call(dir, "GET", "/excel/downloadTemplate?fileName=all.xlsx", admin);
    EXPECT_EQ(download.http.status, 200);
    EXPECT_EQ(download.http.headers["success"], "true");
    EXPECT_EQ(download.http.body, workbook);
}

}  // namespace
