// Descriptions land in the generated files' "//" comments: one ending in a backslash or holding a line break must
// not reach into the next line. The generated headers still compile and the comments stay on their lines.
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "integration/console_access/console_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace consoletest;
using json = nlohmann::json;

// Every entry of the zip archive `bytes`: name -> content.
std::map<std::string, std::string> Entries(const fs::path& scratch, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of the next statement,
    // before zip_open reads the file.
    const fs::path archive = scratch / "module.zip";
    std::ofstream(archive, std::ios::binary) << bytes;
    std::map<std::string, std::string> out;
    int err = 0;
    zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
    if (z == nullptr) {
        // ASSERT macros need a void function, so the failure is recorded and an empty map
        // returned; the caller's check for note.h then ends the test.
        ADD_FAILURE() << "not a zip archive: " << err;
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
        // st.size is the uncompressed size, so the buffer takes the whole entry in one read.
        std::string content(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        zip_fread(f, content.data(), st.size);
        zip_fclose(f);
        out[st.name] = content;
    }
    zip_close(z);
    return out;
}

// The generated headers of the module as one translation unit against this tree; the compiler's complaints.
std::string CompileHeaders(const fs::path& scratch, const std::map<std::string, std::string>& files) {
    std::ofstream unit(scratch / "headers.cc");
    for (const char* kind : {"model", "api", "router"}) {
        const std::string name = std::string("autocode_template/server/note/") + kind + "/note.h";
        // Each header is written under its archive name, which keeps the three files called note.h
        // apart. A header missing from the map makes at() throw and fails the test.
        const fs::path path = scratch / "src" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << files.at(name);
        unit << "#include \"" << path.string() << "\"\n";
    }
    // Naming the type makes the check stricter: if a comment had swallowed the line that opens the
    // struct, Note would be undeclared and the unit would not compile.
    unit << "int main() { return sizeof(model::example::Note) > 0 ? 0 : 1; }\n";
    // The compiler is another process, so the text has to be on disk before it starts.
    unit.close();
    // -fsyntax-only parses and type-checks without writing an object file, so main is never run.
    testsupport::Child cc("/usr/bin/c++",
                          {"-std=c++20", "-fsyntax-only", "-DBOOST_ASIO_NO_DEPRECATED", "-I",
                           std::string(SOURCE_DIR) + "/server", (scratch / "headers.cc").string()},
                          scratch);
    const int status = cc.Wait(std::chrono::minutes(10));
    // An empty string means success, which lets the caller compare with "" and see the compiler's
    // text on failure.
    return status == 0 ? std::string() : "exit " + std::to_string(status) + "\n" + cc.Stderr();
}

TEST(GeneratedComments, StayOnTheirLineAndTheModuleCompiles) {
    ScratchDb db(Kind::MySQL);
    ServerDir dir(Primary(db));
    // The server works from its own folder, so the templates have to be there before the request.
    fs::copy(fs::path(SOURCE_DIR) / "server/resource/autocode_template", dir.path() / "resource/autocode_template",
             fs::copy_options::recursive);
    auto server = StartWithRules(dir, db, {{"888", "/autoCode/createTemp", "POST"}});
    ASSERT_TRUE(server);

    // U+2028 ends a line in JavaScript.
    const std::string description = "笔记\\\nnext line\xE2\x80\xA8still the same \\";
    // The description has a backslash before a line feed, a U+2028 and a closing backslash. The
    // fields add a single trailing backslash, a trailing pair, and a CR LF followed by text that
    // would be a declaration if it reached a line of its own.
    const json request = {{"structName", "Note"},
                          {"packageName", "note"},
                          {"humpPackageName", "note"},
                          {"abbreviation", "note"},
                          {"description", description},
                          {"package", "example"},
                          {"fields",
                           {{{"fieldName", "Price"}, {"fieldType", "float64"}, {"fieldDesc", "价格\\"}},
                            {{"fieldName", "Title"}, {"fieldType", "string"}, {"fieldDesc", "标题\\ \\\\"}},
                            {{"fieldName", "Stock"}, {"fieldType", "int"}, {"fieldDesc", "库存\r\nint Broken;"}}}}};
    Reply r = Call(dir, "POST", "/autoCode/createTemp", Token({}), request.dump());
    ASSERT_EQ(r.http.headers["success"], "true") << r.http.headers["msg"];
    const auto files = Entries(dir.path(), r.http.body);
    ASSERT_TRUE(files.contains("autocode_template/server/note/model/note.h"));

    // In C++ a backslash at the end of a line joins the next line to it, so a comment ending in
    // one would hide the code below. The check covers all archive entries, not only the headers.
    for (const auto& [name, content] : files) {
        std::istringstream lines(content);
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            EXPECT_FALSE(line.ends_with("\\")) << name << ":" << number << ": " << line;
            EXPECT_EQ(line.find("\xE2\x80\xA8"), std::string::npos) << name << ":" << number;
        }
    }
    const std::string& model = files.at("autocode_template/server/note/model/note.h");
    EXPECT_NE(model.find("std::optional<double> Price;  // 价格\n"), std::string::npos) << model;
    // CR and LF each turn into one space, hence the two spaces before "int Broken;", which stays
    // inside the comment.
    EXPECT_NE(model.find("std::optional<std::int64_t> Stock;  // 库存  int Broken;\n"), std::string::npos) << model;
    const std::string& js = files.at("autocode_template/web/note/api/note.js");
    // The backslash in the middle survives because text follows it; the line feed and U+2028 have
    // each become a space, and the closing backslash is gone.
    EXPECT_TRUE(js.starts_with("// Requests of 笔记\\ next line still the same (/note/...), one function per route.\n"))
        << js.substr(0, 200);
    EXPECT_EQ(CompileHeaders(dir.path(), files), "");
}

}  // namespace
