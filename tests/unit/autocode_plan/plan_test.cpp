/*
 * Checks the generator's pure planning steps, working on request structs and path strings without
 * writing a file. Prepare and FillComputed change a request in place, and CheckNames decides
 * whether its names may be used in paths and code. A template path then goes through OutputPath,
 * whose result is the input of both FinalPlace and PreviewKey. The tests start from the valid
 * request made by Book and change just what a case is about.
 */
#include <gtest/gtest.h>

#include "service/system/auto_code_plan.h"

// The generator's plan: request preparation, the names it refuses, output paths and final places.

namespace {

namespace ac = service::system::autocode;
using model::system::request::AutoCodeField;
using model::system::request::AutoCodeStruct;

// A request that CheckNames accepts. It carries one field because some refusal cases edit
// Fields[0]. Package ("shop") differs from PackageName ("book"), so the expected paths show which
// of the two lands in which folder.
AutoCodeStruct Book() {
    AutoCodeStruct r;
    r.StructName = "Book";
    r.TableName = "books";
    r.PackageName = "book";
    r.HumpPackageName = "Book";
    r.Abbreviation = "book";
    r.Package = "shop";
    AutoCodeField title;
    title.FieldName = "Title";
    title.FieldJson = "title";
    title.ColumnName = "title";
    r.Fields = {title};
    return r;
}

// An abbreviation that is a C++ keyword gets a trailing "_", matched with case, so "class" changes
// and "Class" does not. A hump name ending in lower-case "test" gets one too. PackageT is the
// package with each word capitalised and the rest lowered: "SHOP" gives "Shop", "my shop" gives
// "My Shop", and empty stays empty.
TEST(AutoCodePlan, PreparationRenamesReservedWordsAndTitles) {
    struct Case {
        std::string abbreviation, hump, package;
        std::string want_abbreviation, want_hump, want_package_t;
    };
    const Case cases[] = {
        {"class", "Book", "shop", "class_", "Book", "Shop"},
        {"delete", "BookTest", "my shop", "delete_", "BookTest", "My Shop"},  // capital T is not "test"
        {"type", "booktest", "SHOP", "type", "booktest_", "Shop"},            // "type" is no C++ keyword
        {"Class", "test", "", "Class", "test_", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abbreviation + " " + c.hump);
        AutoCodeStruct r = Book();
        r.Abbreviation = c.abbreviation;
        r.HumpPackageName = c.hump;
        r.Package = c.package;
        ac::Prepare(r);
        EXPECT_EQ(r.Abbreviation, c.want_abbreviation);
        EXPECT_EQ(r.HumpPackageName, c.want_hump);
        EXPECT_EQ(r.PackageT, c.want_package_t);
    }
}

TEST(AutoCodePlan, TheFirstFlaggedFieldSetsOneFlag) {
    auto field = [](std::string type, bool require, bool sort, std::string dict = {}) {
        AutoCodeField f;
        f.FieldName = "F";
        f.FieldType = std::move(type);
        f.Require = require;
        f.Sort = sort;
        f.DictType = std::move(dict);
        return f;
    };
    struct Case {
        const char* name;
        std::vector<AutoCodeField> fields;
        bool timer, valid, sort;
    };
    const Case cases[] = {
        {"RequireBeforeTime", {field("string", true, false), field("time.Time", false, false)}, false, true, false},
        {"TimeWinsOverItsOwnRequire", {field("time.Time", true, true)}, true, false, false},
        {"PlainFieldsAreSkipped", {field("int", false, false), field("string", false, true)}, false, false, true},
        {"NoFlags", {field("int", false, false)}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoCodeStruct r = Book();
        r.Fields = c.fields;
        ac::FillComputed(r);
        EXPECT_EQ(r.HasTimer, c.timer);
        EXPECT_EQ(r.NeedValid, c.valid);
        EXPECT_EQ(r.NeedSort, c.sort);
    }
    // Dictionary types are collected separately from the flags: the empty one is skipped and the
    // repeated "gender" appears once.
    AutoCodeStruct r = Book();
    r.Fields = {field("int", false, false, "gender"), field("int", false, false, ""),
                field("int", false, false, "status"), field("int", false, false, "gender")};
    ac::FillComputed(r);
    // Sorted here so that the test does not depend on the order in which FillComputed lists them.
    std::sort(r.DictTypes.begin(), r.DictTypes.end());
    EXPECT_EQ(r.DictTypes, (std::vector<std::string>{"gender", "status"}));
}

// These names end up in file paths and generated source, so "../" or a quote could leave the
// target folder or close a string literal. A table name may carry a schema, as in "public.books",
// while a dot in the hump name is refused.
TEST(AutoCodePlan, NamesThatBecomePathsOrCodeMustBeIdentifiers) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas below capture nothing. Each one
        // spoils a single name, so the refusal can only come from that name.
        void (*edit)(AutoCodeStruct&);
        std::string refusal;  // empty: accepted
    };
    const Case cases[] = {
        {"Valid", [](AutoCodeStruct&) {}, ""},
        {"SchemaQualifiedTable", [](AutoCodeStruct& r) { r.TableName = "public.books"; }, ""},
        {"PackageNameLeavesTheTree", [](AutoCodeStruct& r) { r.PackageName = "../../x"; },
         "packageName 不是合法的标识符: ../../x"},
        {"PackageWithSlash", [](AutoCodeStruct& r) { r.Package = "shop/../../etc"; },
         "package 不是合法的标识符: shop/../../etc"},
        {"HumpWithDot", [](AutoCodeStruct& r) { r.HumpPackageName = "Book.h"; },
         "humpPackageName 不是合法的标识符: Book.h"},
        {"StructStartsWithDigit", [](AutoCodeStruct& r) { r.StructName = "1Book"; },
         "structName 不是合法的标识符: 1Book"},
        {"AbbreviationWithDash", [](AutoCodeStruct& r) { r.Abbreviation = "bo-ok"; },
         "abbreviation 不是合法的标识符: bo-ok"},
        {"FieldNameWithQuote", [](AutoCodeStruct& r) { r.Fields[0].FieldName = "Title\"; system(\"x"; },
         "fieldName 不是合法的标识符: Title\"; system(\"x"},
        {"JsonKeyWithQuote", [](AutoCodeStruct& r) { r.Fields[0].FieldJson = "a\"b"; },
         "fieldJson 不是合法的标识符: a\"b"},
        {"TableWithStatement", [](AutoCodeStruct& r) { r.TableName = "books; drop table x"; },
         "tableName 不是合法的标识符: books; drop table x"},
        {"EmptyPackage", [](AutoCodeStruct& r) { r.Package = ""; }, "package 不是合法的标识符: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutoCodeStruct r = Book();
        c.edit(r);
        const utils::Result<void> checked = ac::CheckNames(r);
        if (c.refusal.empty()) {
            EXPECT_TRUE(checked) << checked.error().text;
        } else {
            // Must stop the test on failure, because an accepted result has no error to read in
            // the next check.
            ASSERT_FALSE(checked);
            // The text names the request's JSON key and repeats the offending value; for an empty
            // package it ends right after the colon and space.
            EXPECT_EQ(checked.error().text, c.refusal);
        }
    }
}

TEST(AutoCodePlan, OutputPathsAndFinalPlaces) {
    // Slashes are doubled on purpose where root meets server, as joining has to collapse them.
    // Each %s takes the package, so "/api/v1/%s" becomes /src/server/api/v1/shop.
    config::Autocode paths;
    paths.root = "/src/";
    paths.server = "/server";
    paths.server_api = "/api/v1/%s";
    paths.server_initialize = "/initialize";
    paths.server_model = "/model/%s";
    paths.server_request = "/model/%s/request/";
    paths.server_router = "/router/%s";
    paths.server_service = "/service/%s";
    paths.web = "/web/src";
    paths.web_api = "/api";
    paths.web_form = "/view";
    paths.web_table = "/view";
    struct Case {
        std::string template_path;
        std::optional<std::string> output;
        std::string final_place;
        std::string preview_key;
    };
    // For server/api.cpp.tpl the stem "api" becomes a folder and the file is named after the
    // request: server/book/api/Book.cpp. The final place is picked by that folder, and a web form
    // gets "Form" added to its name. An empty final place means there is no target in the source
    // tree, as for readme.txt and server/other. The .h and .cpp of one kind share a preview key.
    const Case cases[] = {
        {"readme.txt.tpl", "autocode_template/readme.txt", "", "readme.txt-"},
        {"server/api.cpp.tpl", "autocode_template/server/book/api/Book.cpp", "/src/server/api/v1/shop/Book.cpp",
         "server-api"},
        {"server/api.h.tpl", "autocode_template/server/book/api/Book.h", "/src/server/api/v1/shop/Book.h",
         "server-api"},
        {"server/router.cpp.tpl", "autocode_template/server/book/router/Book.cpp", "/src/server/router/shop/Book.cpp",
         "server-router"},
        {"server/service.h.tpl", "autocode_template/server/book/service/Book.h", "/src/server/service/shop/Book.h",
         "server-service"},
        {"server/model.h.tpl", "autocode_template/server/book/model/Book.h", "/src/server/model/shop/Book.h",
         "server-model"},
        {"server/request.h.tpl", "autocode_template/server/book/request/Book.h",
         "/src/server/model/shop/request/Book.h", "server-request"},
        {"server/other.cpp.tpl", "autocode_template/server/book/other/Book.cpp", "", "server-other"},
        {"web/api.js.tpl", "autocode_template/web/book/api/book.js", "/src/web/src/api/book.js", "web-api"},
        {"web/form.vue.tpl", "autocode_template/web/book/form/book.vue", "/src/web/src/view/book/bookForm.vue",
         "web-form"},
        {"web/table.vue.tpl", "autocode_template/web/book/table/book.vue", "/src/web/src/view/book/book.vue",
         "web-table"},
        // The stem is the name up to its first dot; a second extension stays with the file.
        {"web/table.vue.txt.tpl", "autocode_template/web/book/table/book.vue.txt",
         "/src/web/src/view/book/book.vue.txt", "web-table"},
        {"top.cpp.tpl", std::nullopt, "", ""},
        {"server/noext.tpl", std::nullopt, "", ""},
    };
    const AutoCodeStruct r = Book();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.template_path);
        const std::optional<std::string> out = ac::OutputPath(c.template_path, r);
        EXPECT_EQ(out, c.output);
        // Without an output path there is nothing to place or preview, and `*out` must not be
        // read.
        if (!out) continue;
        EXPECT_EQ(ac::FinalPlace(*out, r, paths), c.final_place);
        EXPECT_EQ(ac::PreviewKey(*out), c.preview_key);
    }
}

// Empty parts vanish, repeated slashes collapse, and "." and ".." are resolved on the text alone.
// Above the root ".." has no effect, so "/", "..", "x" gives "/x", while a relative path keeps the
// ones it cannot cancel: "../x/../.." gives "../..". Only empty parts give "", not ".". A %s
// passes through untouched.
TEST(AutoCodePlan, JoinCleansLikeAPathJoin) {
    EXPECT_EQ(ac::JoinPath({"/src/", "/server", "/model/%s/request/", "b.h"}), "/src/server/model/%s/request/b.h");
    EXPECT_EQ(ac::JoinPath({"a", "./b", "../c", ""}), "a/c");
    EXPECT_EQ(ac::JoinPath({"/", "..", "x"}), "/x");
    EXPECT_EQ(ac::JoinPath({"..", "x/../.."}), "../..");
    EXPECT_EQ(ac::JoinPath({"", ""}), "");
}

}  // namespace

namespace {

// Comment text cannot reach into the next generated line: no line break (JavaScript's U+2028/U+2029 included)
// and no backslash at its end, however many and whatever blanks stand between them.
TEST(AutoCodePlan, CommentTextStaysOnOneLine) {
    // Each break character turns into one space, so "\r\n" leaves two, and the three bytes of
    // U+2028 leave one. Backslashes are removed only at the end, together with the blanks among
    // them; the one inside "a\b" stays. Text made of a lone backslash becomes empty.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"价格", "价格"},
        {"价格\\", "价格"},
        {"a\\ \\\\ \t", "a"},
        {"a\\b", "a\\b"},
        {"one\r\ntwo\nthree", "one  two three"},
        {"js\xE2\x80\xA8line\xE2\x80\xA9sep", "js line sep"},
        {"\\", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ac::CommentText(c.in), c.out) << c.in;
}

}  // namespace
