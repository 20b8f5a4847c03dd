// Answers sent as downloads (the workbook export, the template download and the generator's archive) are labelled
// as attachments with their file name and their real type, and forbid type sniffing.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "integration/console_access/console_fixture.h"
#include "platform/http/url.h"

namespace {

using namespace consoletest;
namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kXlsx = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Request body for an export with a single menu row; the name is what the answer's
// content-disposition has to carry back.
json Export(const std::string& name) {
    return {{"fileName", name},
            {"infoList", {{{"ID", 1}, {"name", "n"}, {"path", "p"}, {"parentId", "0"}, {"component", "c.vue"}}}}};
}

// The cases share one server and run in table order. The test itself puts just notes list.csv into
// the spreadsheet folder, so the export of menus.xlsx stands ahead of the template case that
// downloads a file of that name.
TEST(Downloads, CarryAttachmentNameTypeAndNosniff) {
    ScratchDb db(Kind::MySQL);
    ServerDir dir(Primary(db, {{"excel.dir", srvtest::Q("./resource/excel/")}}));
    // Must come before the template copy below: a recursive copy creates its target folder but not
    // the missing parent "resource".
    fs::create_directories(dir.path() / "resource/excel");
    // The blank in the name forces a quoted file name in the header, and the .csv ending shows
    // that the type follows the file rather than being fixed to the workbook type.
    dir.Write("resource/excel/notes list.csv", "a,b\n1,2\n");
    fs::copy(fs::path(SOURCE_DIR) / "server/resource/autocode_template", dir.path() / "resource/autocode_template",
             fs::copy_options::recursive);
    auto child = StartWithRules(dir, db,
                                {{"888", "/excel/exportExcel", "POST"},
                                 {"888", "/excel/downloadTemplate", "GET"},
                                 {"888", "/autoCode/createTemp", "POST"}});
    ASSERT_NE(child, nullptr);
    const std::string token = Token({});
    // A small module description with one string field, enough for the generator to produce an
    // archive.
    const json module = {{"structName", "Note"},      {"packageName", "note"},
                         {"humpPackageName", "note"}, {"abbreviation", "note"},
                         {"package", "example"},      {"fields", {{{"fieldName", "Body"}, {"fieldType", "string"}}}}};

    struct Case {
        const char* name;
        std::string method, path, body;
        std::string disposition, type;
        // "PK" opens a zip archive, and an .xlsx workbook is one too, so this shows that real file
        // content came back instead of a JSON error.
        std::string starts;  // the body's first bytes
    };
    // The disposition takes three forms: a bare name when it needs no quoting, a quoted one when
    // it contains a blank, and filename*=UTF-8'' with percent-encoded bytes for non-ASCII. There 报
    // becomes %E6%8A%A5 and the blank %20. The name "menus" is returned without an added
    // extension, yet still with the workbook type.
    const Case cases[] = {
        {"export", "POST", "/excel/exportExcel", Export("menus.xlsx").dump(), "attachment; filename=menus.xlsx", kXlsx,
         "PK"},
        {"export with a non-ASCII name", "POST", "/excel/exportExcel", Export("报表 一.xlsx").dump(),
         "attachment; filename*=UTF-8''%E6%8A%A5%E8%A1%A8%20%E4%B8%80.xlsx", kXlsx, "PK"},
        {"export whose name has no workbook extension", "POST", "/excel/exportExcel", Export("menus").dump(),
         "attachment; filename=menus", kXlsx, "PK"},
        {"template", "GET", "/excel/downloadTemplate?fileName=menus.xlsx", "", "attachment; filename=menus.xlsx", kXlsx,
         "PK"},
        {"template with a blank in its name", "GET",
         "/excel/downloadTemplate?fileName=" + http::QueryEscape("notes list.csv"), "",
         "attachment; filename=\"notes list.csv\"", "text/csv; charset=utf-8", "a,b"},
        {"generator archive", "POST", "/autoCode/createTemp", module.dump(), "attachment; filename=tovremalkin.zip",
         "application/zip", "PK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = Call(dir, c.method, c.path, token, c.body);
        EXPECT_EQ(r.http.status, 200);
        // Status 200 alone proves little, as this server also answers refusals with it; the
        // success header and the checks below tell a download from an error envelope.
        EXPECT_EQ(r.http.headers["success"], "true");
        EXPECT_EQ(r.http.headers["content-disposition"], c.disposition);
        EXPECT_EQ(r.http.headers["x-content-type-options"], "nosniff");
        EXPECT_EQ(r.http.headers["content-type"], c.type);
        // The body is binary, so a failure prints at most its first 100 bytes.
        EXPECT_TRUE(r.http.body.starts_with(c.starts)) << r.http.body.substr(0, 100);
    }
}

}  // namespace
