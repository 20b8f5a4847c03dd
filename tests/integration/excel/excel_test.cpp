// The spreadsheet endpoints: export read back by exceljs, workbooks written by exceljs imported and loaded, hostile
// workbooks refused within bounds, and the template download with its refusals.
#include <zip.h>

#include "integration/excel/excel_fixture.h"

namespace exceltest {
namespace {

// Ids are unsigned and sorts signed 64-bit, so a menu can hold values beyond the 2^53 up to which
// a double keeps every integer exact.
json Menu(std::uint64_t id, const std::string& name, const std::string& path, bool hidden, const std::string& parent,
          std::int64_t sort, const std::string& component) {
    return {{"ID", id},           {"name", name}, {"path", path},          {"hidden", hidden},
            {"parentId", parent}, {"sort", sort}, {"component", component}};
}

// The values aim at the conversions. A path holding both "<b>" and a literal "&amp;" has to be
// escaped in the sheet's XML and come back undecoded, and the sort of -3 checks the sign. The
// third ID, 18446744073709551, lies above 2^54, where doubles are 4 apart, so a numeric cell turns
// it into 18446744073709552.
const json kMenus = json::array({
    Menu(1, "dashboard", "dashboard", false, "0", 1, "view/dashboard/index.vue"),
    Menu(27, "超级管理员", "admin/<b>&amp;", true, "0", -3, "view/superAdmin/index.vue"),
    Menu(18446744073709551ull, "deep", "a/b", false, "27", 9007199254740991ll, "视图"),
});

TEST_F(ExcelEndpoints, ExportWritesEveryCellAsExcelJsReadsIt) {
    auto a = Call("POST", "/excel/exportExcel", {{"fileName", "menus.xlsx"}, {"infoList", kMenus}});
    ASSERT_EQ(a.status, 200) << a.raw.body;
    EXPECT_EQ(a.raw.Header("success"), "true");
    const fs::path file = excel_ / "menus.xlsx";
    ASSERT_TRUE(fs::is_regular_file(file)) << "the workbook stays in the directory";
    EXPECT_EQ(a.raw.body, ReadFile(file)) << "the answer's body is the saved workbook";

    json expected = json::object();
    // Keys are cell references, so column 'B' and row 2 give "B2". One letter per column is enough
    // because the header stays well short of 'Z'.
    auto put = [&](char col, std::size_t row, const char* type, const json& value) {
        expected[std::string(1, col) + std::to_string(row)] = {{"type", type}, {"value", value}};
    };
    // The header takes row 1, which is why menu i is expected in row i + 2 below.
    for (std::size_t c = 0; c < kHeader.size(); ++c) put(static_cast<char>('A' + c), 1, "String", kHeader[c]);
    for (std::size_t i = 0; i < kMenus.size(); ++i) {
        const json& m = kMenus[i];
        const std::size_t row = i + 2;
        // The expected number goes through double as the cell does. Comparing with the exact
        // integer would fail for the third menu's ID.
        put('A', row, "Number", m["ID"].get<double>());
        put('B', row, "String", m["name"]);
        put('C', row, "String", m["path"]);
        put('D', row, "Boolean", m["hidden"]);
        put('E', row, "String", m["parentId"]);
        put('F', row, "Number", m["sort"].get<double>());
        put('G', row, "String", m["component"]);
    }
    json read = ReadWithExcelJs(file);
    ASSERT_TRUE(read.is_object());
    EXPECT_EQ(read["sheets"], json::array({"Sheet1"}));
    // Comparing the whole object also catches cells that should not be there, not just missing or
    // wrong ones.
    EXPECT_EQ(read["cells"], expected);
}

TEST_F(ExcelEndpoints, ExportedWorkbookImportsAndLoadsBack) {
    ASSERT_EQ(Call("POST", "/excel/exportExcel", {{"fileName", "round.xlsx"}, {"infoList", kMenus}}).status, 200);
    // The import stores the upload as ExcelImport.xlsx and loadExcel reads that file, so the order
    // export, import, load is required.
    auto imported = Import(ReadFile(excel_ / "round.xlsx"));
    EXPECT_EQ(imported.code, 0) << imported.raw.body;
    EXPECT_EQ(imported.msg, "导入成功");
    auto loaded = Call("GET", "/excel/loadExcel");
    ASSERT_EQ(loaded.code, 0) << loaded.raw.body;
    // All three menus must come back as rows, although the loop below compares the values of two.
    ASSERT_EQ(loaded.data["list"].size(), kMenus.size());
    // Only the first two survive as exact numbers through a workbook (cells hold doubles).
    for (std::size_t i = 0; i < 2; ++i) {
        const json& got = loaded.data["list"][i];
        for (const char* key : {"ID", "name", "path", "hidden", "parentId", "sort", "component"})
            EXPECT_EQ(got[key], kMenus[i][key]) << i << " " << key;
    }
}

TEST_F(ExcelEndpoints, ExportRefusesNamesThatLeaveTheDirectory) {
    // With "sub" present, "sub/inner.xlsx" names a place that could be written, so its refusal has
    // to come from the name and not from a missing directory.
    fs::create_directories(excel_ / "sub");
    // The NUL case passes its length explicitly: 7 characters, the NUL and 4 more make 12. Without
    // the length the string would end at "ok.xlsx" and be an ordinary name.
    struct Case {
        const char* name;
        json body;
        std::string msg;
    } cases[] = {
        {"parent step first", {{"fileName", "../escape.xlsx"}}, "包含非法字符"},
        {"parent step inside", {{"fileName", "sub/../../escape.xlsx"}}, "包含非法字符"},
        {"a separator", {{"fileName", "sub/inner.xlsx"}}, "包含非法字符"},
        {"a backslash", {{"fileName", "sub\\inner.xlsx"}}, "包含非法字符"},
        {"a NUL", {{"fileName", std::string("ok.xlsx\0.txt", 12)}}, "包含非法字符"},
        {"just dots", {{"fileName", ".."}}, "包含非法字符"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json body = c.body;
        // A valid list goes with each name, so the file name is the one thing left to object to.
        body["infoList"] = kMenus;
        auto a = Call("POST", "/excel/exportExcel", body);
        EXPECT_EQ(a.code, 7) << a.raw.body;
        EXPECT_EQ(a.msg, c.msg);
        EXPECT_TRUE(a.raw.Header("success").empty());
    }
    // An error answer alone would not show that nothing was written, so the two places the names
    // point to are checked as well.
    EXPECT_FALSE(fs::exists(dir_->path() / "escape.xlsx"));
    EXPECT_TRUE(fs::is_empty(excel_ / "sub"));

    // The body is cut off after the colon and sent as raw text, since a json value could not
    // express it. The test requires some message without fixing its wording.
    auto bad_json = testsupport::CallEngineText(engine_, "POST", "/excel/exportExcel", "{\"fileName\":");
    EXPECT_EQ(bad_json.code, 7);
    EXPECT_FALSE(bad_json.msg.empty());

    // This changes the configured directory for whatever follows in the test, so it comes last.
    // The name is valid here and the write itself fails.
    global::UpdateConfig([&](config::Server& s) { s.excel.dir = (excel_ / "missing").string() + "/"; });
    auto unwritable = Call("POST", "/excel/exportExcel", {{"fileName", "x.xlsx"}, {"infoList", kMenus}});
    EXPECT_EQ(unwritable.code, 7);
    EXPECT_EQ(unwritable.msg, "转换Excel失败");
    // Exactly one line also shows that the refused names above did not get as far as the failing
    // conversion.
    EXPECT_EQ(Logged("转换Excel失败!").size(), 1u);
}

// One workbook per way of storing strings: exceljs shares them, or (streaming writer) writes plain strings as
// "str" cells and rich text as inline strings.
TEST_F(ExcelEndpoints, WorkbookWrittenByExcelJsImportsAndLoads) {
    // Two runs of rich text form one cell, and the loader must join them: "na" and "me" load as
    // "name".
    const json rich_name = {{"rich", json::array({"na", "me"})}};
    // The header has a rich text cell too, so the header check must also see joined text. Of the
    // eight data rows, the two whose cell count differs from seven are dropped, which leaves six.
    const json rows = json::array({
        json::array(
            {"ID", {{"rich", json::array({"路由", "Name"})}}, "路由Path", "是否隐藏", "父节点", "排序", "文件名称"}),
        json::array({5, "home", "/home", true, "0", 3, "view/home.vue"}),
        json::array({6, rich_name, "p6", "yes", "5", nullptr, "c6"}),  // hidden "yes", empty sort
        json::array({"abc", "n", "p", "1", "0", "x", "c"}),            // ID and sort not numbers
        json::array({7, "short", "p"}),                                // 3 cells: skipped
        json::array({8, "a", "b", false, "0", 1, "c", "extra"}),       // 8 cells: skipped
        json::array({9, "n9", "p9", "TRUE", "0", -2, "c9"}),
        json::array({10, "n10", "p10", "False", "1", 2, "c10"}),
        json::array({11, "n11", "p11", "t", "1", 4, "c11"}),
    });
    // These rows fix the lenient conversions: true, "1", "TRUE" and "t" load as true, while "yes"
    // and "False" load as false. An ID or sort that is empty or no number becomes 0 and the row is
    // kept.
    const json expected = json::array({
        Menu(5, "home", "/home", true, "0", 3, "view/home.vue"),
        Menu(6, "name", "p6", false, "5", 0, "c6"),
        Menu(0, "n", "p", true, "0", 0, "c"),
        Menu(9, "n9", "p9", true, "0", -2, "c9"),
        Menu(10, "n10", "p10", false, "1", 2, "c10"),
        Menu(11, "n11", "p11", true, "1", 4, "c11"),
    });
    for (bool shared : {true, false}) {
        SCOPED_TRACE(shared ? "shared strings" : "inline strings");
        const fs::path file = dir_->path() / (shared ? "shared.xlsx" : "inline.xlsx");
        WriteWithExcelJs(file, {{"rows", rows}, {"sharedStrings", shared}});
        const std::string sheet_probe = ReadFile(file);
        ASSERT_FALSE(sheet_probe.empty());

        auto imported = Import(sheet_probe);
        ASSERT_EQ(imported.code, 0) << imported.raw.body;
        EXPECT_EQ(imported.msg, "导入成功");
        // On the second pass ExcelImport.xlsx already exists from the first, so equal bytes prove
        // it was overwritten.
        EXPECT_EQ(ReadFile(excel_ / "ExcelImport.xlsx"), sheet_probe) << "an import replaces the earlier one";

        auto loaded = Call("GET", "/excel/loadExcel");
        ASSERT_EQ(loaded.code, 0) << loaded.raw.body;
        EXPECT_EQ(loaded.msg, "加载数据成功");
        // The total counts the loaded rows, 6, not the 8 data rows in the sheet. The page and page
        // size are expected although the request sends neither.
        EXPECT_EQ(loaded.data["total"], expected.size());
        EXPECT_EQ(loaded.data["page"], 1);
        EXPECT_EQ(loaded.data["pageSize"], 999);
        ASSERT_EQ(loaded.data["list"].size(), expected.size()) << loaded.data.dump();
        // The expected keys are looked up one by one, so further fields in a loaded menu do not
        // fail the test.
        for (std::size_t i = 0; i < expected.size(); ++i)
            for (const auto& [key, value] : expected[i].items())
                EXPECT_EQ(loaded.data["list"][i][key], value) << "row " << i << " " << key;
    }
}

TEST_F(ExcelEndpoints, ImportWithoutTheFileFieldFails) {
    // The content travels under the form field "other", so the handler finds no upload in the
    // field it reads and must stop before saving anything.
    auto a = Import("PK-not-relevant", "other");
    EXPECT_EQ(a.code, 7) << a.raw.body;
    EXPECT_EQ(a.msg, "接收文件失败");
    EXPECT_EQ(Logged("接收文件失败!").size(), 1u);
    EXPECT_FALSE(fs::exists(excel_ / "ExcelImport.xlsx"));
}

TEST_F(ExcelEndpoints, LoadBeforeAnyImportFails) {
    auto a = Call("GET", "/excel/loadExcel");
    EXPECT_EQ(a.code, 7) << a.raw.body;
    EXPECT_EQ(a.msg, "加载数据失败");
    auto lines = Logged("加载数据失败!");
    ASSERT_EQ(lines.size(), 1u);
    // The answer carries just the general message, while the log line has to name the file that
    // could not be read.
    EXPECT_NE(lines[0].find("ExcelImport.xlsx"), std::string::npos) << lines[0];
}

// A stored entry of `size` spaces produced in chunks, so neither the test nor the archive holds it in memory.
struct Spaces {
    std::uint64_t size = 0;
    // Bytes handed out since the last open. It stays at or below size, so size - at is what
    // remains.
    std::uint64_t at = 0;
};

// The libzip callback behind the generated entry. libzip passes a command and expects a byte count
// or 0 on success and -1 on failure.
zip_int64_t SpacesSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* s = static_cast<Spaces*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN:
            // Opening rewinds, so the source yields its full length again if libzip opens it more
            // than once.
            s->at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // The last chunk is cut to what is left: with size 10, at 8 and room for 8192 bytes it
            // returns 2. The next read returns 0, which libzip takes as the end of the data.
            const std::uint64_t n = std::min<std::uint64_t>(len, s->size - s->at);
            std::memset(data, ' ', n);
            s->at += n;
            return static_cast<zip_int64_t>(n);
        }
        // There is nothing to release, because the state belongs to the caller and not to the
        // source.
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        // Reports the length ahead of reading. The valid flag tells libzip that the size is the
        // field filled in here.
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = s->size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return 2 * sizeof(int);
        // The list of commands must end with a negative value. Seeking is not listed, so libzip
        // reads the entry from front to back.
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
    }
}

// A workbook whose sheet inflates to `size` bytes of white space before its rows.
void ZipBomb(const fs::path& file, std::uint64_t size) {
    MinimalWorkbook(file, SheetXml({kHeader}));
    int err = 0;
    zip_t* z = zip_open(file.c_str(), 0, &err);
    ASSERT_NE(z, nullptr);
    // libzip keeps the pointer and reads through it in zip_close, so the state must still exist
    // then. Being static, it is reset on each call.
    static Spaces spaces;
    spaces = Spaces{size, 0};
    zip_source_t* src = zip_source_function(z, SpacesSource, &spaces);
    ASSERT_NE(src, nullptr);
    // The overwrite flag is needed because the minimal workbook already has an entry of this name.
    // Once added, the source belongs to the archive.
    zip_int64_t index = zip_file_add(z, "xl/worksheets/sheet1.xml", src, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0) << zip_strerror(z);
    // Deflate shrinks a run of equal bytes about a thousandfold, so 1 GiB of spaces becomes a file
    // of roughly a megabyte.
    ASSERT_EQ(zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9), 0);
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

TEST_F(ExcelEndpoints, HostileWorkbooksAreRefusedWithinBounds) {
    const fs::path work = dir_->path();
    std::string million_rows =
        R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    // Skips as many characters of SheetXml's text as the opening above has, so both openings must
    // have the same length for the pieces to join.
    million_rows += SheetXml({kHeader}).substr(million_rows.size(), std::string::npos);
    // Cuts the closing tags off so that the empty rows land inside sheetData. The tags are put
    // back after the loop.
    million_rows.erase(million_rows.rfind("</sheetData>"));
    // Each row takes 6 bytes, so the sheet is only some 6 MB. It has to be stopped by its row
    // count, and the expected cause mentions rows.
    for (int i = 0; i < 1000000; ++i) million_rows += "<row/>";
    million_rows += "</sheetData></worksheet>";
    // Entity b expands to just 16 characters, so the refusal cannot come from the expanded size.
    // The declaration itself has to be the reason.
    const std::string laughs = R"(<!DOCTYPE worksheet [<!ENTITY a "ha"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;">]>)";
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 1500; ++i) many.push_back({"pad/" + std::to_string(i), ""});
    auto eight = kHeader;
    eight.push_back("多余");
    auto renamed = kHeader;
    renamed[1] = "Name";

    // Every case gets the same answer, so the logged cause is what shows that a workbook failed
    // for the intended reason and not for a flaw in how it was built.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> build;
        std::string logged;  // part of the logged cause
    } cases[] = {
        {"wrong header",
         [&](const fs::path& f) {
             MinimalWorkbook(f, SheetXml({renamed, {"1", "a", "b", "0", "0", "1", "c"}}));
         },
         "Excel格式错误"},
        {"eight header cells", [&](const fs::path& f) { MinimalWorkbook(f, SheetXml({eight})); }, "Excel格式错误"},
        {"an empty sheet", [&](const fs::path& f) { MinimalWorkbook(f, SheetXml({})); }, "Excel格式错误"},
        {"zip bomb", [&](const fs::path& f) { ZipBomb(f, 1ull << 30); }, "larger than"},
        {"a million rows", [&](const fs::path& f) { MinimalWorkbook(f, million_rows); }, "rows"},
        {"entities in the sheet", [&](const fs::path& f) { MinimalWorkbook(f, SheetXml({kHeader}, laughs)); },
         "DOCTYPE"},
        {"an external entity in the workbook",
         [&](const fs::path& f) {
             MinimalWorkbook(f, SheetXml({kHeader}), {},
                             R"(<!DOCTYPE workbook [<!ENTITY x SYSTEM "file:///etc/passwd">]>)");
         },
         "DOCTYPE"},
        {"too many entries", [&](const fs::path& f) { MinimalWorkbook(f, SheetXml({kHeader}), many); }, "entries"},
        {"no such sheet",
         [&](const fs::path& f) {
             std::string other = SheetXml({kHeader});
             MinimalWorkbook(f, other);
             int err = 0;
             zip_t* z = zip_open(f.c_str(), 0, &err);
             // zip_source_buffer does not copy the bytes, and with a last argument of 0 it does
             // not free them either. They are read in zip_close, so the string has to outlive that
             // call.
             static const std::string wb =
                 R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Other" sheetId="1" r:id="rId1"/></sheets></workbook>)";
             zip_file_add(z, "xl/workbook.xml", zip_source_buffer(z, wb.data(), wb.size(), 0), ZIP_FL_OVERWRITE);
             zip_close(z);
         },
         "Sheet1"},
        {"a shared string that does not exist",
         [&](const fs::path& f) {
             // A cell of type "s" holds an index into the shared strings, not text. Index 3 must
             // be checked against the table before it is used.
             MinimalWorkbook(
                 f,
                 R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                 R"(<sheetData><row r="1"><c r="A1" t="s"><v>3</v></c></row></sheetData></worksheet>)");
         },
         "shared string"},
        {"not a zip at all", [&](const fs::path& f) { WriteFile(f, "ID,路由Name\n1,a\n"); }, "cannot open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = work / "hostile.xlsx";
        c.build(file);
        ASSERT_FALSE(HasFatalFailure()) << "the workbook could not be built";
        // Importing stores the bytes without judging them, so even plain text gets code 0. The
        // refusal is expected from the load.
        ASSERT_EQ(Import(ReadFile(file)).code, 0);
        // Taken after the import, so that building and uploading the workbook do not count. A peak
        // cannot fall, so the difference is what the load added to it.
        const long before = PeakRss();
        auto a = Call("GET", "/excel/loadExcel");
        const long grown = PeakRss() - before;
        EXPECT_EQ(a.code, 7) << a.raw.body.substr(0, 300);
        EXPECT_EQ(a.msg, "加载数据失败");
        auto lines = Logged("加载数据失败!");
        ASSERT_FALSE(lines.empty());
        // The log keeps the lines of earlier cases, so the last one belongs to this case.
        EXPECT_NE(lines.back().find(c.logged), std::string::npos) << lines.back();
        // The bound is 256 MiB, a quarter of what the zip bomb inflates to, so a loader that
        // unpacks the whole sheet into memory fails here.
        EXPECT_LT(grown, 256L << 20) << "peak memory grew by " << grown << " bytes";
    }
    EXPECT_EQ(Logged("加载数据失败!").size(), std::size(cases));
}

TEST_F(ExcelEndpoints, TemplateDownload) {
    const std::string content = "template bytes \x01\x02";
    WriteFile(excel_ / "template.xlsx", content);
    fs::create_directories(excel_ / "folder");
    // The file really exists outside the directory, so a name that slipped through would deliver
    // it and fail the test.
    WriteFile(dir_->path() / "outside.xlsx", "outside");
    // Queries are percent-encoded as in a URL: "..%2Foutside.xlsx" arrives as "../outside.xlsx",
    // and "%00" as a NUL. A case with a message but no logged text must be refused without a log
    // line.
    struct Case {
        const char* name;
        std::string query;
        std::string msg;     // empty: the file is sent
        std::string logged;  // the logged message of a failure
    } cases[] = {
        {"a good file", "template.xlsx", "", ""},
        {"a missing file", "nope.xlsx", "文件不存在", "文件不存在!"},
        {"a directory", "folder", "不支持下载文件夹", "不支持下载文件夹!"},
        {"the directory itself", "", "不支持下载文件夹", "不支持下载文件夹!"},
        {"parent step", "..%2Foutside.xlsx", "包含非法字符", ""},
        {"just dots", "..", "包含非法字符", ""},
        {"a separator", "folder%2F..%2F..%2Foutside.xlsx", "包含非法字符", ""},
        {"an encoded NUL", "template.xlsx%00.txt", "包含非法字符", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting beforehand ties new lines to this case, whatever the earlier ones logged.
        const std::size_t logged_before = log_->Lines().size();
        auto a = Call("GET", "/excel/downloadTemplate?fileName=" + c.query);
        if (c.msg.empty()) {
            EXPECT_EQ(a.status, 200);
            EXPECT_EQ(a.raw.Header("success"), "true");
            EXPECT_EQ(a.raw.body, content);
            continue;
        }
        EXPECT_EQ(a.code, 7) << a.raw.body;
        EXPECT_EQ(a.msg, c.msg);
        EXPECT_TRUE(a.raw.Header("success").empty());
        const auto lines = log_->Lines();
        if (c.logged.empty()) {
            EXPECT_EQ(lines.size(), logged_before);
        } else {
            ASSERT_EQ(lines.size(), logged_before + 1);
            EXPECT_TRUE(lines.back().starts_with(c.logged)) << lines.back();
        }
    }
}

}  // namespace
}  // namespace exceltest
