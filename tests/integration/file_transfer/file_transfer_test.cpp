// The media library's uploads and the resumable transfer through the real binary over a real MariaDB: the token and
// the role's access rules guard the routes, uploads land in the local store, chunks and joined files on the
// server's disk under its working directory.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "integration/console_access/console_fixture.h"
#include "model/example/exa_breakpoint_continue.h"
#include "model/example/exa_file_upload_and_download.h"
#include "platform/crypto/digest.h"
#include "platform/sql/migrator.h"

namespace {

using namespace consoletest;
namespace fs = std::filesystem;
using nlohmann::json;

// 4 << 20 is 4194304 bytes. The value is written into the server's configuration at suite start,
// and the bounds test sends exactly this many bytes and one more. The large-file test sends pieces
// of this same size, so a lower cap here would make the server refuse them.
constexpr std::int64_t kMaxChunk = 4 << 20;  // max-chunk-size of the suite's server
// The large-file test sends 50 chunks, so this has to stay at 50 or more.
constexpr std::int64_t kMaxChunks = 64;      // max-chunk-count

// One part of a multipart form. An empty filename makes it a plain field, anything else adds the
// filename and a content type to the part's header.
struct FormPart {
    std::string name;
    std::string value;
    std::string filename;  // non-empty: a file part
};

// A file that is missing or cannot be opened reads as an empty string and does not throw, so a
// comparison with the expected content fails as an ordinary expectation.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, so it is flushed and closed by the end of its statement and the
// content is on disk when the function returns.
void WriteAll(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
}

// Every path under `root` but the log, relative to it.
std::set<std::string> Tree(const fs::path& root) {
    // Directories are listed as well as files, so a stray empty folder also shows up in a
    // comparison. The root has to exist, since the iterator throws on a missing directory.
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // The filter is a prefix test on the relative path, so it drops the log folder with
        // everything below it, and also any other top-level name that begins with "log".
        const std::string rel = fs::relative(e.path(), root).string();
        if (!rel.starts_with("log")) out.insert(rel);
    }
    return out;
}

// A memory figure of process `pid` in KiB from /proc/<pid>/status: "VmRSS" (resident now) or "VmHWM" (the
// highest resident size so far).
long StatusKiB(pid_t pid, const std::string& field) {
    // The status line reads like "VmRSS:    51200 kB": the field and its colon are cut off, and
    // std::stol skips the blanks and stops before the unit, giving 51200. A missing field records
    // a failure without ending the test and returns -1.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
    ADD_FAILURE() << "no " << field << " for " << pid;
    return -1;
}

// `n` bytes that differ from chunk to chunk (`seed`) and within one.
std::string Noise(std::size_t n, std::uint64_t seed) {
    // The bytes depend only on n and seed. The large-file test relies on that: it generates each
    // chunk once to compute the digest and again to send it, and so never holds the whole file.
    std::string out(n, '\0');
    // The + 1 gives seed 0 a non-zero starting state.
    std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (std::size_t i = 0; i < n; i += 8) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // Each step of the generator yields eight bytes, highest first: k = 0 shifts by 56, k = 7
        // by 0. The second bound covers a length that is no multiple of 8: for n = 10 the last
        // step, at i = 8, writes two bytes only.
        for (std::size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = static_cast<char>(x >> (56 - 8 * k));
    }
    return out;
}

std::string Upper(std::string s) {
    // The parameter is unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char above 127 could become.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::toupper(ch); });
    return s;
}

// Percent-encodes every byte but unreserved ones, for query values.
std::string Enc(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Iterating as unsigned char keeps the table index below in 0 to 15. The loop covers the
    // string's full length, so an embedded NUL is encoded as "%00" and does not end the value.
    for (unsigned char ch : s) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            // The high half of the byte comes first: "/" is 0x2F, so 2 and 15 give "%2F".
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// Runs all tests against one server process, one working directory and one database. Nothing is
// cleaned up between tests: rows, chunks and joined files stay, so each test uses names and md5
// keys of its own and compares counts before and after where it looks at shared folders.
class FileTransfer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = new ScratchDb(Kind::MySQL);
        // The server's settings are built from the scratch database, so that must exist first. The
        // two caps are passed as text and match the constants the tests compute their edge cases
        // from.
        dir_ = new ServerDir(Primary(*db_, {{"system.max-chunk-size", std::to_string(kMaxChunk)},
                                            {"system.max-chunk-count", std::to_string(kMaxChunks)}}));
        {
            // The inner scope ends this connection before the server starts. It creates the three
            // tables that the tests query directly.
            auto handle = db_->Open();
            using namespace model::example;
            sql::AutoMigrate<ExaFileUploadAndDownload, ExaFile, ExaFileChunk>(*handle);
            handle->Close();
        }
        // Every rule names role 888 and one method. No rule is added for role 9528, which the
        // access test uses for its refusal.
        std::vector<RoleRule> rules;
        for (const char* path : {"/upload", "/getFileList", "/deleteFile", "/editFileName", "/breakpointContinue",
                                 "/breakpointContinueFinish", "/removeChunk"})
            rules.push_back({"888", std::string("/fileUploadAndDownload") + path, "POST"});
        rules.push_back({"888", "/fileUploadAndDownload/findFile", "GET"});
        // The fixture keeps a raw pointer, so TearDownTestSuite has to delete what release() hands
        // over.
        child_ = StartWithRules(*dir_, *db_, rules).release();
    }
    static void TearDownTestSuite() {
        // Reverse order of creation: the process goes first because it works in the directory and
        // on the database that are deleted after it. Deleting a null child_ after a failed start
        // does nothing.
        delete child_;
        delete dir_;
        delete db_;
    }
    // When the server did not start, each test stops here with a clear failure before it sends a
    // request.
    void SetUp() override { ASSERT_NE(child_, nullptr); }

    static fs::path Root() { return dir_->path(); }

    // Sends the request and parses the reply. With exceptions turned off, a body that is not JSON
    // becomes a discarded value, while the raw text stays in out.http.body for the failure
    // messages.
    static Reply Send(testsupport::HttpRequest r) {
        Reply out{testsupport::Http(r), {}};
        out.body = json::parse(out.http.body, nullptr, false);
        return out;
    }

    // Builds the form body by hand, which lets a test send odd names, NUL bytes and wrong fields
    // unchanged. The default token is made anew for each call, and an empty token leaves the
    // header out altogether.
    static Reply Multipart(const std::string& path, const std::vector<FormPart>& parts,
                           const std::string& token = Token({})) {
        // The boundary must not appear inside a part's value, because the server would take it for
        // the end of that part.
        const std::string boundary = "file-transfer-test-5c2e91";
        testsupport::HttpRequest r;
        r.method = "POST";
        r.url = dir_->Url(path);
        r.timeout_ms = 120000;
        r.headers = {"Content-Type: multipart/form-data; boundary=" + boundary};
        if (!token.empty()) r.headers.push_back("x-token: " + token);
        for (const auto& p : parts) {
            // Name and filename go in unescaped, so a quote or line break in either would break
            // the part's header. The values follow the blank line and may hold any bytes.
            r.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
            if (!p.filename.empty())
                r.body += "; filename=\"" + p.filename + "\"\r\nContent-Type: application/octet-stream";
            r.body += "\r\n\r\n" + p.value + "\r\n";
        }
        // The two dashes after the boundary mark the end of the form; without them the body counts
        // as cut short.
        r.body += "--" + boundary + "--\r\n";
        return Send(std::move(r));
    }

    static Reply Json(const std::string& path, const json& body, const std::string& method = "POST") {
        return Call(*dir_, method, path, Token({}), body.dump());
    }

    // The query is appended as it stands, so the caller supplies the "?" and any encoding, as in
    // "?noSave=1".
    static Reply Upload(const std::string& filename, const std::string& content, const std::string& query = "") {
        return Multipart("/fileUploadAndDownload/upload" + query, {{"file", content, filename}});
    }

    // This form takes the chunk's md5 from the caller so that a test can send a wrong one. Number
    // and total are signed and travel as text, which lets -1 reach the server. The stored chunk is
    // named after the fileName field, not after the part's "blob".
    static Reply Chunk(const std::string& md5, const std::string& name, std::int64_t number, std::int64_t total,
                       const std::string& content, const std::string& chunk_md5) {
        return Multipart("/fileUploadAndDownload/breakpointContinue", {{"fileMd5", md5, ""},
                                                                       {"fileName", name, ""},
                                                                       {"chunkMd5", chunk_md5, ""},
                                                                       {"chunkNumber", std::to_string(number), ""},
                                                                       {"chunkTotal", std::to_string(total), ""},
                                                                       {"file", content, "blob"}});
    }
    // The usual form: it computes the md5 that belongs to the content.
    static Reply Chunk(const std::string& md5, const std::string& name, std::int64_t number, std::int64_t total,
                       const std::string& content) {
        return Chunk(md5, name, number, total, content, crypto::Md5Hex(content));
    }

    // The total is a string so that tests can send values that are no number. The encoding matters
    // for "+3", since a bare plus in a query is commonly read as a space.
    static Reply FindFile(const std::string& md5, const std::string& name, const std::string& total) {
        return Call(*dir_, "GET",
                    "/fileUploadAndDownload/findFile?fileMd5=" + Enc(md5) + "&fileName=" + Enc(name) +
                        "&chunkTotal=" + Enc(total),
                    Token({}), "");
    }

    // A POST without a body: both values travel in the query, so they are encoded there.
    static Reply Finish(const std::string& md5, const std::string& name) {
        testsupport::HttpRequest r;
        r.method = "POST";
        r.url =
            dir_->Url("/fileUploadAndDownload/breakpointContinueFinish?fileMd5=" + Enc(md5) + "&fileName=" + Enc(name));
        r.timeout_ms = 120000;
        r.headers = {"x-token: " + Token({})};
        return Send(std::move(r));
    }

    // Returns the single value of a one-row result. Any other row count gives a text such as "<0
    // rows>", which cannot equal an expected value and shows up in the failure message.
    static std::string One(const std::string& sql) {
        auto rows = db_->Column(sql);
        return rows.size() == 1 ? rows.front() : "<" + std::to_string(rows.size()) + " rows>";
    }

    static ScratchDb* db_;
    static ServerDir* dir_;
    static testsupport::Child* child_;
};

ScratchDb* FileTransfer::db_ = nullptr;
ServerDir* FileTransfer::dir_ = nullptr;
testsupport::Child* FileTransfer::child_ = nullptr;

TEST_F(FileTransfer, RoutesNeedATokenAndTheRule) {
    // The control case: with a token and a matching rule the same kind of request succeeds. Code 0
    // is success and 7 is failure throughout these tests, so the two refusals below come from the
    // missing token and the missing rule.
    EXPECT_EQ(Upload("x.txt", "x").body["code"], 0);
    EXPECT_EQ(Multipart("/fileUploadAndDownload/upload", {{"file", "x", "x.txt"}}, "").body["code"], 7);
    Reply other = Call(*dir_, "POST", "/fileUploadAndDownload/getFileList", Token({.role = 9528}), "{}");
    EXPECT_EQ(other.body["code"], 7) << other.http.body;
}

TEST_F(FileTransfer, UploadRecordsOnlyWhenNoSaveIsZero) {
    const fs::path store = Root() / "uploads" / "file";
    // A row is written when noSave is absent or exactly "0". The empty value and "00" show that
    // the text is compared and not its numeric value: "00" would be 0 as a number, yet nothing is
    // recorded.
    struct Case {
        const char* query;
        bool recorded;
    } cases[] = {{"", true}, {"?noSave=0", true}, {"?noSave=1", false}, {"?noSave=", false}, {"?noSave=00", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // The counter gives every case its own name, so the query by name further down sees the
        // rows of this case alone. The two dots in the name check which of them starts the tag.
        const std::string name = "nosave-" + std::to_string(++n) + ".report.pdf";
        // The store already holds files from other uploads, so only the difference counts.
        const std::size_t stored_before = Tree(store).size();
        Reply r = Upload(name, "content of " + name, c.query);
        ASSERT_EQ(r.body["code"], 0) << r.http.body;
        EXPECT_EQ(r.body["msg"], "上传成功");
        EXPECT_EQ(Tree(store).size(), stored_before + 1);  // stored either way
        const json& file = r.body["data"]["file"];
        // The columns are joined into one string because Column() reads a single column; one
        // comparison then checks the four values and, through the vector's length, that there is
        // exactly one row.
        const auto rows = db_->Column(
            "SELECT CONCAT(name, '|', tag, '|', url, '|', `key`) FROM "
            "exa_file_upload_and_downloads WHERE name = '" +
            name + "'");
        if (c.recorded) {
            EXPECT_EQ(file["name"], name);
            // "nosave-1.report.pdf" gives "pdf": the tag is what follows the last dot.
            EXPECT_EQ(file["tag"], "pdf");
            EXPECT_EQ(file["ID"], 0);  // the record as built
            const std::string key = file["key"];
            EXPECT_EQ(file["url"], "uploads/file/" + key);
            EXPECT_EQ(ReadAll(store / key), "content of " + name);
            EXPECT_EQ(rows, std::vector<std::string>{name + "|pdf|uploads/file/" + key + "|" + key});
        } else {
            // The file is in the store, but the reply carries an empty record, so a caller learns
            // neither name nor key.
            EXPECT_EQ(file["name"], "");
            EXPECT_EQ(file["key"], "");
            EXPECT_TRUE(rows.empty());
        }
    }

    // Without a dot the whole name becomes the tag.
    Reply dotless = Upload("README", "r");
    EXPECT_EQ(dotless.body["data"]["file"]["tag"], "README");

    // A store that cannot be written: the file is neither stored nor recorded.
    fs::rename(store, Root() / "uploads" / "moved");
    // A regular file in place of the folder makes every write below that path fail, even for a
    // process that ignores permission bits.
    WriteAll(store, "a file where the store's folder was");
    Reply failed = Upload("unstored.txt", "x");
    // The real store is put back before the checks, so it is in place for the rest of the suite
    // whatever they find.
    fs::remove(store);
    fs::rename(Root() / "uploads" / "moved", store);
    EXPECT_EQ(failed.body["code"], 7);
    EXPECT_EQ(failed.body["msg"], "修改数据库链接失败");
    EXPECT_EQ(One("SELECT COUNT(*) FROM exa_file_upload_and_downloads WHERE name = 'unstored.txt'"), "0");
    EXPECT_TRUE(dir_->WaitForLog("error", "修改数据库链接失败!"));

    // The form is valid and carries a file, but under the part name "other", so the server finds
    // nothing under "file".
    Reply missing = Multipart("/fileUploadAndDownload/upload", {{"other", "x", "x.txt"}});
    EXPECT_EQ(missing.body["code"], 7);
    EXPECT_EQ(missing.body["msg"], "接收文件失败");
    EXPECT_TRUE(dir_->WaitForLog("error", "接收文件失败!"));
}

// Four files of one name uploaded at once: four rows, four stored files, each with its own content.
TEST_F(FileTransfer, UploadsOfOneNameAtOnceKeepEachFile) {
    const fs::path store = Root() / "uploads" / "file";
    // std::launch::async runs each upload on a thread of its own; the default policy could put
    // them off until get() and run them one after another.
    std::vector<std::future<Reply>> uploads;
    for (int i = 0; i < 4; ++i)
        uploads.push_back(std::async(std::launch::async, [i] { return Upload("same-name.txt", "body " + std::to_string(i)); }));
    std::set<std::string> keys;
    for (int i = 0; i < 4; ++i) {
        // Replies are taken in the order the uploads were started, so reply i belongs to "body i"
        // whichever finished first.
        Reply r = uploads[static_cast<std::size_t>(i)].get();
        ASSERT_EQ(r.body["code"], 0) << r.http.body;
        const std::string key = r.body["data"]["file"]["key"];
        keys.insert(key);
        EXPECT_EQ(ReadAll(store / key), "body " + std::to_string(i));
    }
    // A set drops duplicates, so four entries mean that no two uploads were given the same key.
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_EQ(One("SELECT COUNT(DISTINCT `key`) FROM exa_file_upload_and_downloads WHERE name = 'same-name.txt'"), "4");
}

TEST_F(FileTransfer, ListFiltersWithLikePagesNewestFirstAndEdits) {
    const std::vector<std::string> names = {"lst-alpha.txt", "lst-a1b.txt", "lst-ab.png", "lst-zeta.md"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        ASSERT_EQ(Upload(names[i], "x").body["code"], 0);
        // The uploads may fall within the same second, so each row gets a fixed date:
        // lst-alpha.txt 2021-01-01 up to lst-zeta.md 2021-01-04. Newest first is therefore the
        // reverse of the names above.
        db_->Exec("UPDATE exa_file_upload_and_downloads SET updated_at = '2021-01-0" + std::to_string(i + 1) +
                  " 00:00:00' WHERE name = '" + names[i] + "'");
    }
    auto listed = [](const Reply& r) {
        std::vector<std::string> out;
        for (const auto& f : r.body["data"]["list"]) out.push_back(f["name"]);
        return out;
    };

    // "%" in the keyword stays a pattern character: "a%b" is "a", anything, "b".
    Reply pattern = Json("/fileUploadAndDownload/getFileList", {{"page", 1}, {"pageSize", 10}, {"keyword", "lst-a%b"}});
    ASSERT_EQ(pattern.body["code"], 0) << pattern.http.body;
    EXPECT_EQ(pattern.body["msg"], "Data retrieved successfully");
    EXPECT_EQ(pattern.body["data"]["total"], 2);
    // lst-alpha.txt has no "b" after "lst-a" and lst-zeta.md lacks the "lst-a", so two names
    // remain. lst-ab.png comes first, being dated the 3rd against the 2nd, and shows that "%" also
    // matches nothing at all.
    EXPECT_EQ(listed(pattern), (std::vector<std::string>{"lst-ab.png", "lst-a1b.txt"}));

    // Four rows at three a page: page 1 holds three, page 2 the oldest one, page 3 none. The total
    // stays 4 on each of them, including the empty page.
    struct Page {
        int page;
        std::vector<std::string> names;
    } pages[] = {{1, {"lst-zeta.md", "lst-ab.png", "lst-a1b.txt"}}, {2, {"lst-alpha.txt"}}, {3, {}}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        Reply r = Json("/fileUploadAndDownload/getFileList", {{"page", p.page}, {"pageSize", 3}, {"keyword", "lst-"}});
        ASSERT_EQ(r.body["code"], 0) << r.http.body;
        EXPECT_EQ(r.body["data"]["total"], 4);
        EXPECT_EQ(r.body["data"]["page"], p.page);
        EXPECT_EQ(r.body["data"]["pageSize"], 3);
        EXPECT_EQ(listed(r), p.names);
    }

    const std::string id = One("SELECT id FROM exa_file_upload_and_downloads WHERE name = 'lst-alpha.txt'");
    // The rename must also move updated_at forward, past the 2021 dates set above, for the renamed
    // file to lead the list afterwards.
    Reply edited = Json("/fileUploadAndDownload/editFileName", {{"ID", std::stoi(id)}, {"name", "lst-omega.txt"}});
    EXPECT_EQ(edited.body["code"], 0) << edited.http.body;
    EXPECT_EQ(edited.body["msg"], "编辑成功");
    EXPECT_EQ(One("SELECT name FROM exa_file_upload_and_downloads WHERE id = " + id), "lst-omega.txt");
    // The edit is the newest change now.
    Reply first = Json("/fileUploadAndDownload/getFileList", {{"page", 1}, {"pageSize", 1}, {"keyword", "lst-"}});
    EXPECT_EQ(listed(first), std::vector<std::string>{"lst-omega.txt"});

    // An id without a row has to be reported as a failure and not pass as an update of zero rows.
    Reply unknown = Json("/fileUploadAndDownload/editFileName", {{"ID", 999999}, {"name", "x"}});
    EXPECT_EQ(unknown.body["code"], 7);
    EXPECT_EQ(unknown.body["msg"], "编辑失败");
    EXPECT_TRUE(dir_->WaitForLog("error", "编辑失败!"));

    // The body is cut off before its closing brace, so it is sent through Call() as raw text;
    // Json() can only produce well-formed JSON.
    Reply unbound = Call(*dir_, "POST", "/fileUploadAndDownload/getFileList", Token({}), "{\"page\": \"x\"");
    EXPECT_EQ(unbound.body["code"], 7);
}

TEST_F(FileTransfer, DeleteRemovesObjectAndRowButKeepsTheRowWhenTheObjectIsGone) {
    const fs::path store = Root() / "uploads" / "file";
    Reply a = Upload("del-a.txt", "a");
    Reply b = Upload("del-b.txt", "b");
    ASSERT_EQ(a.body["code"], 0);
    ASSERT_EQ(b.body["code"], 0);
    const std::string key_a = a.body["data"]["file"]["key"], key_b = b.body["data"]["file"]["key"];
    const std::string id_a = One("SELECT id FROM exa_file_upload_and_downloads WHERE name = 'del-a.txt'");
    const std::string id_b = One("SELECT id FROM exa_file_upload_and_downloads WHERE name = 'del-b.txt'");

    Reply gone = Json("/fileUploadAndDownload/deleteFile", {{"ID", std::stoi(id_a)}});
    EXPECT_EQ(gone.body["code"], 0) << gone.http.body;
    EXPECT_EQ(gone.body["msg"], "Deleted successfully");
    EXPECT_FALSE(fs::exists(store / key_a));
    // Removed for good, not marked deleted.
    EXPECT_EQ(One("SELECT COUNT(*) FROM exa_file_upload_and_downloads WHERE id = " + id_a), "0");

    // With the stored object gone beforehand, the delete fails at the store. The row must then
    // survive, which the check on deleted_at extends to not being marked as deleted either.
    fs::remove(store / key_b);
    Reply kept = Json("/fileUploadAndDownload/deleteFile", {{"ID", std::stoi(id_b)}});
    EXPECT_EQ(kept.body["code"], 7);
    EXPECT_EQ(kept.body["msg"], "Deletion failed");
    EXPECT_EQ(One("SELECT COUNT(*) FROM exa_file_upload_and_downloads WHERE id = " + id_b + " AND deleted_at IS NULL"),
              "1");
    EXPECT_TRUE(dir_->WaitForLog("error", "文件删除失败"));

    Reply unknown = Json("/fileUploadAndDownload/deleteFile", {{"ID", 999999}});
    EXPECT_EQ(unknown.body["msg"], "Deletion failed");
}

TEST_F(FileTransfer, ChunksJoinInOrderAndAJoinRepeatsToTheSameBytes) {
    // The chunks are 41, 3 and 6 bytes long, so a join that worked out offsets from one fixed
    // chunk size would not produce the right content.
    const std::vector<std::string> chunks = {std::string(40, 'a') + "1", std::string(3, 'b'), "c-last"};
    const std::string whole = chunks[0] + chunks[1] + chunks[2];
    const std::string md5 = crypto::Md5Hex(whole);

    // The first look-up creates the record: it is unfinished, has the requested total and no
    // chunks. Its ID is compared with later replies to show that the chunks were added to this
    // same record.
    Reply found = FindFile(md5, "joined.txt", "3");
    ASSERT_EQ(found.body["code"], 0) << found.http.body;
    EXPECT_EQ(found.body["msg"], "查找成功");
    EXPECT_EQ(found.body["data"]["file"]["IsFinish"], false);
    EXPECT_EQ(found.body["data"]["file"]["ChunkTotal"], 3);
    EXPECT_TRUE(found.body["data"]["file"]["ExaFileChunk"].empty());

    // Sent out of order on purpose: a join by arrival would start with "c-last" and fail the
    // comparison with the whole.
    for (int i : {2, 0, 1}) {
        Reply r = Chunk(md5, "joined.txt", i, 3, chunks[static_cast<std::size_t>(i)]);
        ASSERT_EQ(r.body["code"], 0) << r.http.body;
        EXPECT_EQ(r.body["msg"], "切片创建成功");
    }
    // A stored chunk lies in a folder named by the file's md5, as the file name, an underscore and
    // its number.
    EXPECT_EQ(ReadAll(Root() / "breakpointDir" / md5 / "joined.txt_1"), chunks[1]);
    // The same record collects the chunks: findFile now lists them.
    Reply again = FindFile(md5, "joined.txt", "3");
    EXPECT_EQ(again.body["data"]["file"]["ID"], found.body["data"]["file"]["ID"]);
    EXPECT_EQ(again.body["data"]["file"]["ExaFileChunk"].size(), 3u);
    // A total that does not parse reads as 0, which matches any total; "+3" is 3.
    for (const char* total : {"3x", "+-3", "", "+3"})
        EXPECT_EQ(FindFile(md5, "joined.txt", total).body["data"]["file"]["ID"], found.body["data"]["file"]["ID"])
            << total;

    // The second round shows that a join leaves the chunks in place and that joining the same
    // content again keeps the same path.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Reply joined = Finish(md5, "joined.txt");
        ASSERT_EQ(joined.body["code"], 0) << joined.http.body;
        EXPECT_EQ(joined.body["msg"], "文件创建成功");
        EXPECT_EQ(joined.body["data"]["filePath"], "./fileDir/joined.txt");
        EXPECT_EQ(ReadAll(Root() / "fileDir" / "joined.txt"), whole);
    }
    // The mode has to be exactly 0644. The mask keeps only the nine permission bits of owner,
    // group and others.
    EXPECT_EQ(fs::status(Root() / "fileDir" / "joined.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    // Nothing is left beside the joined file.
    EXPECT_EQ(Tree(Root() / "fileDir"), std::set<std::string>{"joined.txt"});

    // Joins at the same time each write a whole file; the last rename leaves one of them.
    std::vector<std::future<Reply>> joins;
    // Capturing md5 by reference works because every future is waited for within this test, while
    // md5 is still alive.
    for (int i = 0; i < 4; ++i)
        joins.push_back(std::async(std::launch::async, [&] { return Finish(md5, "joined.txt"); }));
    for (auto& j : joins) EXPECT_EQ(j.get().body["code"], 0);
    EXPECT_EQ(ReadAll(Root() / "fileDir" / "joined.txt"), whole);
    EXPECT_EQ(Tree(Root() / "fileDir"), std::set<std::string>{"joined.txt"});

    // A chunk sent again replaces the stored one.
    ASSERT_EQ(Chunk(md5, "joined.txt", 1, 3, "B").body["code"], 0);
    EXPECT_EQ(ReadAll(Root() / "breakpointDir" / md5 / "joined.txt_1"), "B");
}

// Two different files sent under one name: the second join gets a path of its own and the first file stays.
TEST_F(FileTransfer, AJoinNeverReplacesAnotherFilesContent) {
    // Each content is sent as a single chunk under its own md5, so the two uploads have separate
    // chunk folders and meet only in the name of the joined file.
    const std::string first = "the first file", second = "another file, same name";
    for (const std::string& content : {first, second}) {
        const std::string md5 = crypto::Md5Hex(content);
        ASSERT_EQ(Chunk(md5, "shared.txt", 0, 1, content).body["code"], 0);
    }
    Reply a = Finish(crypto::Md5Hex(first), "shared.txt");
    ASSERT_EQ(a.body["code"], 0) << a.http.body;
    EXPECT_EQ(a.body["data"]["filePath"], "./fileDir/shared.txt");
    Reply b = Finish(crypto::Md5Hex(second), "shared.txt");
    ASSERT_EQ(b.body["code"], 0) << b.http.body;
    const std::string path_b = b.body["data"]["filePath"];
    // The second file's name gets the first eight hex digits of its md5 between stem and
    // extension, as the plain name is already taken by other content.
    EXPECT_EQ(path_b, "./fileDir/shared_" + crypto::Md5Hex(second).substr(0, 8) + ".txt");
    EXPECT_EQ(ReadAll(Root() / "fileDir" / "shared.txt"), first);
    // The path in the reply is relative to the server's working directory, which is Root().
    EXPECT_EQ(ReadAll(Root() / path_b), second);
    // Each join repeated finds its own file again.
    EXPECT_EQ(Finish(crypto::Md5Hex(second), "shared.txt").body["data"]["filePath"], path_b);
    // Asked for again after the second file exists, the first one still resolves to the plain
    // name.
    EXPECT_EQ(Finish(crypto::Md5Hex(first), "shared.txt").body["data"]["filePath"], "./fileDir/shared.txt");
}

TEST_F(FileTransfer, AJoinWithAMissingChunkFailsAndLeavesNoFile) {
    // The md5 is only a key here, made from a label; it names the record and the chunk folder.
    const std::string md5 = crypto::Md5Hex("missing-chunk");
    // The gap lies in the middle, at number 2 of 0 to 3. A join that stopped there would give
    // "part0part1" and one that skipped it "part0part1part3"; neither may appear as a file.
    for (int i : {0, 1, 3}) ASSERT_EQ(Chunk(md5, "holey.bin", i, 4, "part" + std::to_string(i)).body["code"], 0);
    Reply r = Finish(md5, "holey.bin");
    EXPECT_EQ(r.body["code"], 7);
    EXPECT_EQ(r.body["msg"], "文件创建失败");
    // The reply names the intended path even though the join failed, so the code and not the path
    // tells the outcome.
    EXPECT_EQ(r.body["data"]["filePath"], "./fileDir/holey.bin");
    EXPECT_FALSE(fs::exists(Root() / "fileDir" / "holey.bin"));
    EXPECT_TRUE(dir_->WaitForLog("error", "文件创建失败!"));

    // An earlier good join stays as it was when a later one fails.
    ASSERT_EQ(Chunk(md5, "holey.bin", 2, 4, "part2").body["code"], 0);
    ASSERT_EQ(Finish(md5, "holey.bin").body["code"], 0);
    // Only the file on disk is removed, while the database still counts the chunk. The failing
    // join must not touch the target before it has every piece, or the content checked below would
    // be damaged.
    fs::remove(Root() / "breakpointDir" / md5 / "holey.bin_2");
    EXPECT_EQ(Finish(md5, "holey.bin").body["code"], 7);
    EXPECT_EQ(ReadAll(Root() / "fileDir" / "holey.bin"), "part0part1part2part3");

    // Nothing was ever sent for this md5, so there is neither a record nor a chunk folder to join
    // from.
    Reply none = Finish(crypto::Md5Hex("never sent"), "holey.bin");
    EXPECT_EQ(none.body["msg"], "文件创建失败");
}

TEST_F(FileTransfer, WithoutARecordTheJoinTakesTheChunkFilesPresent) {
    // The chunk files are written straight to disk, so no record gives a total; the numbers at the
    // end of the file names are all the join has to go by.
    const std::string md5 = crypto::Md5Hex("unrecorded");
    WriteAll(Root() / "breakpointDir" / md5 / "loose.txt_0", "first,");
    WriteAll(Root() / "breakpointDir" / md5 / "loose.txt_1", "second");
    Reply r = Finish(md5, "loose.txt");
    ASSERT_EQ(r.body["code"], 0) << r.http.body;
    EXPECT_EQ(ReadAll(Root() / "fileDir" / "loose.txt"), "first,second");
}

TEST_F(FileTransfer, AChunkMustMatchItsMd5Exactly) {
    const std::string md5 = crypto::Md5Hex("md5-check");
    const std::string content = "chunk content";
    // The upper-case digest is numerically the right one, so its refusal shows that the comparison
    // is case-sensitive. An empty digest does not switch the check off.
    struct Case {
        const char* name;
        std::string chunk_md5;
    } cases[] = {
        {"another content's", crypto::Md5Hex("other")}, {"upper case", Upper(crypto::Md5Hex(content))}, {"empty", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = Chunk(md5, "checked.bin", 0, 1, content, c.chunk_md5);
        EXPECT_EQ(r.body["code"], 7);
        EXPECT_EQ(r.body["msg"], "检查md5失败");
    }
    // No folder and no row means that the md5 is checked before anything is stored.
    EXPECT_FALSE(fs::exists(Root() / "breakpointDir" / md5));
    EXPECT_EQ(One("SELECT COUNT(*) FROM exa_files WHERE file_md5 = '" + md5 + "'"), "0");
    EXPECT_TRUE(dir_->WaitForLog("error", "检查md5失败!"));
    // The same chunk with its proper digest is accepted, so nothing but the digest caused the
    // refusals. It has to come last because it creates the folder and the row whose absence was
    // just checked.
    EXPECT_EQ(Chunk(md5, "checked.bin", 0, 1, content).body["code"], 0);
}

TEST_F(FileTransfer, ChunkSizeCountAndNumberAreBounded) {
    const std::string md5 = crypto::Md5Hex("bounds");
    struct Case {
        const char* name;
        std::int64_t number, total;
        std::size_t size;
        const char* msg;  // nullptr: accepted
    } cases[] = {
        // refusals first: each leaves no chunk file where an accepted one would be
        {"one byte over the size cap", 1, 2, static_cast<std::size_t>(kMaxChunk) + 1, "切片过大"},
        {"one chunk over the count cap", 0, kMaxChunks + 1, 10, "切片编号不合法"},
        {"number equal to the total", 2, 2, 10, "切片编号不合法"},
        {"negative number", -1, 2, 10, "切片编号不合法"},
        {"no total", 0, 0, 10, "切片编号不合法"},
        {"largest chunk", 1, 2, static_cast<std::size_t>(kMaxChunk), nullptr},
        {"as many chunks as allowed", kMaxChunks - 1, kMaxChunks, 10, nullptr},
    };
    // Two of the seven cases are accepted, chunk 1 of 2 at full size and chunk 63 of 64, which
    // gives the chunk count of 2 expected below. That count joins on the md5 and so covers chunks
    // under any total.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = Chunk(md5, "bounded.bin", c.number, c.total, std::string(c.size, 'z'));
        if (c.msg == nullptr) {
            EXPECT_EQ(r.body["code"], 0) << r.http.body;
        } else {
            EXPECT_EQ(r.body["code"], 7) << r.http.body;
            EXPECT_EQ(r.body["msg"], c.msg);
            EXPECT_FALSE(fs::exists(Root() / "breakpointDir" / md5 / ("bounded.bin_" + std::to_string(c.number))));
        }
    }
    // Refused chunks leave no record behind.
    EXPECT_EQ(One("SELECT COUNT(*) FROM exa_file_chunks c JOIN exa_files f ON f.id = c.exa_file_id WHERE "
                  "f.file_md5 = '" +
                  md5 + "'"),
              "2");
    // The look-up applies the count cap as well: a total of 65 is refused before any chunk is
    // sent.
    Reply find = FindFile(md5, "bounded.bin", std::to_string(kMaxChunks + 1));
    EXPECT_EQ(find.body["msg"], "查找失败");
}

TEST_F(FileTransfer, NamesThatWouldLeaveTheirFolderAreRefusedEverywhere) {
    const std::string good_md5 = crypto::Md5Hex("traversal");
    // A victim folder and file beside the server's own folders, reachable by "../"-style names.
    WriteAll(Root() / "victim" / "keep.txt", "keep");
    // Placed before the snapshot of the tree, so the later comparison notices if a request removes
    // it.
    WriteAll(Root() / "fileDir" / "victim_0", "keep");
    const std::string content = "payload";
    // Each case spoils either the name or the md5 and keeps the other valid, so a refusal can be
    // traced to one rule. The bad md5 values with a slash, a "g" or a NUL are 32 characters long,
    // which leaves the character as the only thing wrong.
    struct Case {
        const char* name;
        // These are std::string and not char pointers because two cases carry a NUL byte; the
        // explicit length in std::string("a\0b", 3) keeps what follows it.
        std::string md5, file_name;
    } cases[] = {
        {"parent in the name", good_md5, "../victim/x"},
        {"slash in the name", good_md5, "a/b"},
        {"backslash in the name", good_md5, "a\\b"},
        {"name is ..", good_md5, ".."},
        {"name is .", good_md5, "."},
        {"dots inside the name", good_md5, "x..y"},
        {"empty name", good_md5, ""},
        {"NUL in the name", good_md5, std::string("a\0b", 3)},
        {"md5 with a parent", "../victim", "n.txt"},
        {"md5 with a slash", "0123456789abcdef/123456789abcdef", "n.txt"},
        {"md5 too short", "abcdef", "n.txt"},
        {"md5 not hex", std::string(31, 'a') + "g", "n.txt"},
        {"empty md5", "", "n.txt"},
        {"md5 with NUL", std::string(31, 'a') + std::string(1, '\0'), "n.txt"},
    };
    const std::string rows_before = One("SELECT COUNT(*) FROM exa_files");
    // Taken after the victim files are written and before the first request. The log folder is
    // left out of the listing, since the refusals themselves add to the log.
    const auto tree_before = Tree(Root());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply chunk = Chunk(c.md5, c.file_name, 0, 1, content);
        EXPECT_EQ(chunk.body["code"], 7) << chunk.http.body;
        EXPECT_EQ(chunk.body["msg"], "断点续传失败");

        Reply join = Finish(c.md5, c.file_name);
        EXPECT_EQ(join.body["code"], 7) << join.http.body;
        EXPECT_EQ(join.body["msg"], "文件创建失败");

        // removeChunk receives an md5 and a path but no file name, so the cases with a bad name
        // would send it nothing invalid.
        if (c.md5 != good_md5) {
            Reply remove =
                Json("/fileUploadAndDownload/removeChunk", {{"FileMd5", c.md5}, {"FilePath", "./fileDir/n.txt"}});
            EXPECT_EQ(remove.body["code"], 7) << remove.http.body;
            EXPECT_EQ(remove.body["msg"], "缓存切片删除失败");
        }
    }
    EXPECT_EQ(Tree(Root()), tree_before);
    EXPECT_EQ(ReadAll(Root() / "victim" / "keep.txt"), "keep");
    EXPECT_EQ(One("SELECT COUNT(*) FROM exa_files"), rows_before);
    EXPECT_TRUE(dir_->WaitForLog("error", "文件名或路径不合法"));
}

TEST_F(FileTransfer, RemovingChunksFinishesTheFileAndItsContentIsFoundAtOnce) {
    const std::string whole = "instant transfer content";
    const std::string md5 = crypto::Md5Hex(whole);
    // The split after seven characters gives "instant" and " transfer content".
    ASSERT_EQ(Chunk(md5, "instant.txt", 0, 2, whole.substr(0, 7)).body["code"], 0);
    ASSERT_EQ(Chunk(md5, "instant.txt", 1, 2, whole.substr(7)).body["code"], 0);
    ASSERT_EQ(Finish(md5, "instant.txt").body["code"], 0);
    const std::string id = One("SELECT id FROM exa_files WHERE file_md5 = '" + md5 + "'");
    // Joining alone keeps the chunk rows; it is removeChunk that clears them, deletes the chunk
    // folder and marks the record finished with the path from the request.
    EXPECT_EQ(One("SELECT COUNT(*) FROM exa_file_chunks WHERE exa_file_id = " + id), "2");

    Reply removed =
        Json("/fileUploadAndDownload/removeChunk", {{"FileMd5", md5}, {"FilePath", "./fileDir/instant.txt"}});
    ASSERT_EQ(removed.body["code"], 0) << removed.http.body;
    EXPECT_EQ(removed.body["msg"], "缓存切片删除成功");
    EXPECT_FALSE(fs::exists(Root() / "breakpointDir" / md5));
    EXPECT_EQ(One("SELECT CONCAT(is_finish, '|', file_path) FROM exa_files WHERE id = " + id),
              "1|./fileDir/instant.txt");
    EXPECT_EQ(One("SELECT COUNT(*) FROM exa_file_chunks WHERE exa_file_id = " + id), "0");
    EXPECT_EQ(ReadAll(Root() / "fileDir" / "instant.txt"), whole);

    // Each look-up of finished content gets a finished record of its own.
    for (int call = 1; call <= 2; ++call) {
        // The look-up uses another name and another total, so the finished content is recognised
        // by its md5. The new record takes name and total from the request and the path from the
        // existing file.
        SCOPED_TRACE(call);
        Reply found = FindFile(md5, "copy.txt", "5");
        ASSERT_EQ(found.body["code"], 0) << found.http.body;
        const json& f = found.body["data"]["file"];
        EXPECT_EQ(f["IsFinish"], true);
        EXPECT_EQ(f["FilePath"], "./fileDir/instant.txt");
        EXPECT_EQ(f["FileName"], "copy.txt");
        EXPECT_EQ(f["ChunkTotal"], 5);
        EXPECT_NE(std::to_string(f["ID"].get<std::uint64_t>()), id);
        // One finished record comes from the upload itself, so the count is 2 after the first
        // look-up and 3 after the second.
        EXPECT_EQ(One("SELECT COUNT(*) FROM exa_files WHERE file_md5 = '" + md5 + "' AND is_finish = 1"),
                  std::to_string(1 + call));
    }

    // A well-formed md5 without a record gets its own message, unlike the malformed ones in the
    // test of refused names.
    Reply unknown =
        Json("/fileUploadAndDownload/removeChunk", {{"FileMd5", crypto::Md5Hex("no such")}, {"FilePath", "x"}});
    EXPECT_EQ(unknown.body["code"], 7);
    EXPECT_EQ(unknown.body["msg"], "record not found");
}

// 200 MB in 4 MiB chunks: the joined file is right and the server's resident memory does not grow with it.
TEST_F(FileTransfer, ALargeFileInChunksJoinsWithFlatMemory) {
    // 50 chunks of 4194304 bytes make 209715200 bytes. The chunk size equals the server's size cap
    // and the count stays under its limit of 64.
    constexpr std::size_t kChunk = 4 << 20;
    constexpr int kChunks = 50;
    // The deleter frees the digest context on every way out of the test, including a failed
    // ASSERT.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_TRUE(EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr));
    // The whole file's md5 is needed before the first chunk can be sent, so the digest is built up
    // chunk by chunk while only one of them is in memory.
    for (int i = 0; i < kChunks; ++i) {
        const std::string c = Noise(kChunk, static_cast<std::uint64_t>(i));
        EVP_DigestUpdate(ctx.get(), c.data(), c.size());
    }
    unsigned char raw[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ASSERT_TRUE(EVP_DigestFinal_ex(ctx.get(), raw, &len));
    const std::string md5 = crypto::Hex(std::string(reinterpret_cast<char*>(raw), len));

    // The first chunk goes out before the baseline is read, so memory the server takes up on
    // handling its first large request is not counted as growth.
    ASSERT_EQ(Chunk(md5, "big.bin", 0, kChunks, Noise(kChunk, 0)).body["code"], 0);
    const long rss_before = StatusKiB(child_->pid(), "VmRSS");
    // The peak never falls during the life of the process, so the difference taken later shows
    // only growth beyond the highest point reached so far.
    const long peak_before = StatusKiB(child_->pid(), "VmHWM");
    for (int i = 1; i < kChunks; ++i) {
        Reply r = Chunk(md5, "big.bin", i, kChunks, Noise(kChunk, static_cast<std::uint64_t>(i)));
        ASSERT_EQ(r.body["code"], 0) << i << " " << r.http.body;
    }
    Reply joined = Finish(md5, "big.bin");
    ASSERT_EQ(joined.body["code"], 0) << joined.http.body;
    const long rss_after = StatusKiB(child_->pid(), "VmRSS");
    const long peak_after = StatusKiB(child_->pid(), "VmHWM");

    const fs::path target = Root() / "fileDir" / "big.bin";
    EXPECT_EQ(fs::file_size(target), kChunk * kChunks);
    EXPECT_EQ(crypto::Md5HexOfFile(target.string()), md5);
    // Neither now nor at any moment in between did the server hold more than a few pieces of the file.
    EXPECT_LT(rss_after - rss_before, 32 * 1024) << "resident KiB before " << rss_before << ", after " << rss_after;
    // 32 * 1024 KiB is 32 MiB, the size of eight chunks, against 200 MiB for the file. Holding the
    // whole file even briefly during the join would push the peak past this limit, although the
    // resident size might have dropped again by the time it is read.
    EXPECT_LT(peak_after - peak_before, 32 * 1024)
        << "peak resident KiB before " << peak_before << ", after " << peak_after;
}

}  // namespace
