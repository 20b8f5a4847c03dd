/*
 * Renders the templates for one described module and then shows the text, packs it into an archive
 * or moves it into the source tree. A request passes through NeedList, which picks templates and
 * paths, and RenderAll, which writes into one output folder used by preview and creation alike;
 * the generation lock keeps the two apart there. In a moving generation TreeChanges owns the moved
 * files and, through TreeEdits, the registration edits, and takes them back unless Commit is
 * reached. The history row is written last before Commit, so a failed save undoes the tree as
 * well.
 */
#include "service/system/sys_auto_code.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/lock.h"
#include "model/system/sys_api.h"
#include "model/system/sys_auto_code_history.h"
#include "platform/binding/json.h"
#include "platform/cppsrc/edit.h"
#include "platform/log/logger.h"
#include "platform/log/stdout_writer.h"
#include "platform/sql/query.h"
#include "platform/text/mustache.h"
#include "service/capture.h"
#include "service/system/auto_code_plan.h"
#include "service/system/auto_code_render.h"
#include "utils/file_operations.h"

// POSIX leaves this declaration to the program; posix_spawnp needs it to give the formatter the
// server's own environment.
extern char** environ;

namespace service::system {

namespace {

namespace fs = std::filesystem;
namespace ac = autocode;
using model::system::SysApi;
using model::system::SysAutoCodeHistory;
using model::system::request::AutoCodeStruct;

// One template on its way through a generation: the text read by NeedList, where RenderAll writes
// the result, and where TreeChanges::Move takes it afterwards.
struct WorkItem {
    std::string template_text;
    std::string output;       // under "autocode_template/"
    std::string final_place;  // in the source tree; empty: none
};

utils::Error Fail(std::string message) { return utils::Failure(std::move(message)); }

// Every ".tpl" file under `dir`, entries of each directory in name order, paths relative to `root` with "/".
utils::Result<void> ListTemplates(const fs::path& root, const fs::path& dir, std::vector<std::string>& out) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // The error_code overloads keep a directory that cannot be read from throwing; an error in the
    // middle of the walk ends the loop and is returned below.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return Fail(ec.message());
    // Directory iteration has no defined order. Sorting makes the work list, and with it the order
    // of moves and recorded paths, the same on each run.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
        if (e.is_directory(ec)) {
            if (auto r = ListTemplates(root, e.path(), out); !r) return r;
        } else if (e.path().filename().string().ends_with(".tpl")) {
            out.push_back(e.path().lexically_relative(root).generic_string());
        }
    }
    return {};
}

// The work list: every template parsed, with its output path and final place.
utils::Result<std::vector<WorkItem>> NeedList(const runtime::Facilities& env_, AutoCodeStruct& request) {
    // Changes the caller's request in place, so the later rendering and the history text see the
    // trimmed values too.
    ac::TrimSpace(request);
    const fs::path root{std::string(ac::kTemplateRoot)};
    std::vector<std::string> templates;
    if (auto listed = ListTemplates(root, root, templates); !listed) return listed.error();
    const auto paths = env_.Config()->autocode;
    std::vector<WorkItem> items;
    for (const std::string& relative : templates) {
        std::optional<std::string> text = utils::ReadTextFile((root / relative).string());
        if (!text) return Fail("cannot read template " + relative);
        std::string error;
        // A trial run against an empty object, made for its error alone; the text is dropped. A
        // malformed template thus stops the generation before a folder or file is written, even
        // when the request would not have used that template.
        if (!text::RenderVerbatim(*text, nlohmann::json::object(), &error)) {
            return Fail("template " + relative + ": " + error);
        }
        const std::optional<std::string> output = ac::OutputPath(relative, request);
        // No output path means the template does not apply to this request; it is left out without
        // an error.
        if (!output) continue;
        items.push_back({std::move(*text), *output, ac::FinalPlace(*output, request, paths)});
    }
    return items;
}

std::vector<std::string> Directories(const std::vector<WorkItem>& items) {
    std::vector<std::string> dirs;
    for (const auto& item : items) {
        if (item.output == std::string(ac::kOutputRoot) + "readme.txt") continue;
        const std::string dir = fs::path(item.output).parent_path().generic_string();
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    return dirs;
}

// Stops at the first template that fails and leaves the files already written; the OutputCleanup
// of the calling method removes them. Preview sets skip_text_files because it shows no ".txt"
// output, and it must skip the same files when reading back.
utils::Result<void> RenderAll(const std::vector<WorkItem>& items, const AutoCodeStruct& request, bool skip_text_files) {
    for (const auto& item : items) {
        if (skip_text_files && item.output.ends_with(".txt")) continue;
        std::string error;
        std::optional<std::string> rendered = ac::Render(item.template_text, request, &error);
        if (!rendered) return Fail(error);
        if (auto written = utils::WriteTextFile(item.output, *rendered, 0755); !written) return written;
    }
    return {};
}

// Removes "autocode_template/" however the generation ends.
struct OutputCleanup {
    ~OutputCleanup() {
        // The error_code form is needed here: a destructor that throws while another exception is
        // unwinding would end the process.
        std::error_code ec;
        fs::remove_all(std::string(ac::kOutputRoot), ec);
    }
};

// Formats lines [first, last] (1-based) of `file` with the tree's .clang-format; a formatter that is missing or
// fails leaves the lines as inserted (they carry their indentation already).
void FormatLines(const runtime::Facilities& env_, const std::string& file, int first, int last) {
    // Each argument is passed on its own with no shell between, so spaces or special characters in
    // the file name need no quoting. For first 12 and last 14 the range reads "--lines=12:14".
    std::vector<std::string> args = {"clang-format", "-i", "--style=file",
                                     "--lines=" + std::to_string(first) + ":" + std::to_string(last), file};
    // These pointers refer into the strings of args, which must therefore stay alive and unchanged
    // until the spawn; the list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Closes every descriptor from 3 up in the child, so the formatter does not inherit the
    // server's open files and sockets.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself instead of setting errno.
    const int rc = posix_spawnp(&pid, "clang-format", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        env_.Log().Warn("clang-format could not run; the inserted lines stay as written", {{"file", file}});
        return;
    }
    int status = 0;
    // Waiting reaps the child and also keeps the order: the next edit of the same file must read
    // the formatted text, not race with the formatter. A wait interrupted by a signal is repeated.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The 1-based line number of the offset `at` in `text`.
int LineOf(std::string_view text, std::size_t at) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// The first line where two texts differ (1-based), and how many lines `after` has from there to its end more
// than `before`: the range an insertion added.
std::pair<int, int> AddedLines(std::string_view before, std::string_view after) {
    // Example: before "a\nc\n", after "a\nb\nc\n". The texts part at offset 2, the newline before
    // it is at 1, so the first line is 2; one newline more gives the range 2 to 2.
    std::size_t i = 0;
    while (i < before.size() && i < after.size() && before[i] == after[i]) ++i;
    // Steps back to the start of the line, since the new line may share its indentation or first
    // characters with the line it pushed down.
    const std::size_t line_start = after.rfind('\n', i == 0 ? 0 : i - 1);
    const int first = LineOf(after, line_start == std::string_view::npos ? 0 : line_start + 1);
    const int added =
        static_cast<int>(std::count(after.begin(), after.end(), '\n') - std::count(before.begin(), before.end(), '\n'));
    // An edit that adds no newline still counts as one line, so the range never ends before it
    // starts.
    return {first, first + std::max(added, 1) - 1};
}

// ";", "@" and "%" inside a recorded line are escaped so the history's "file@scope@line;" entries split exactly.
std::string MetaEscape(std::string_view line) {
    // "%" has to be escaped as well, or a line already holding "%3B" would be read back as ";".
    // For example "f(a);" becomes "f(a)%3B".
    std::string out;
    for (char c : line) {
        if (c == '%') {
            out += "%25";
        } else if (c == ';') {
            out += "%3B";
        } else if (c == '@') {
            out += "%40";
        } else {
            out += c;
        }
    }
    return out;
}

// The registration edits of a moving generation, each recorded as file@scope@line for the roll-back; every
// edited file's text before its first edit is kept so a generation that fails can put it back.
class TreeEdits {
public:
    explicit TreeEdits(const runtime::Facilities& env) : env_(env) {}

    // Inserts `line` above the End marker of `file` (in `scope` where the file has that function).
    utils::Result<void> InsertLine(const std::string& file, const std::string& scope, const std::string& line) {
        std::optional<std::string> text = utils::ReadTextFile(file);
        if (!text) return Fail("open " + file + ": " + std::strerror(errno));
        std::string error;
        std::optional<cppsrc::Insertion> edited = cppsrc::InsertLine(*text, scope, line, &error);
        if (!edited) return Fail(error);
        // A line that is already there counts as success but is not recorded, so the history names
        // only lines this generation added.
        if (!edited->inserted) {
            logging::Stdout("文件 " + file + " 待插入数据 " + line + " 已存在\n");
            return {};
        }
        if (auto written = Write(file, *text, edited->text); !written) return written;
        const auto [first, last] = AddedLines(*text, edited->text);
        FormatLines(env_, file, first, last);
        Record(file, scope, line);
        return {};
    }

    // Adds `#include "<path>"` to `file` unless present.
    utils::Result<void> Include(const std::string& file, const std::string& path) {
        std::optional<std::string> text = utils::ReadTextFile(file);
        if (!text) return Fail("open " + file + ": " + std::strerror(errno));
        bool added = false;
        const std::string edited = cppsrc::AddInclude(*text, path, &added);
        if (!added) return {};
        if (auto written = Write(file, *text, edited); !written) return written;
        // The word "#include" stands in the scope position of the entry, where InsertLine records
        // the scope it was given.
        Record(file, "#include", "#include \"" + path + "\"");
        return {};
    }

    // Declares the package's route-group variable as the second statement of the engine builder.
    utils::Result<void> RouterVariable(const std::string& file, const std::string& package) {
        std::optional<std::string> text = utils::ReadTextFile(file);
        if (!text) return Fail("open " + file + ": " + std::strerror(errno));
        // For package "shop", with TitleCase giving "Shop", the statement is "auto& shopRouter =
        // router::RouterGroupApp().Shop;".
        const std::string variable = package + "Router";
        const std::string statement =
            "auto& " + variable + " = router::RouterGroupApp()." + ac::TitleCase(package) + ";";
        std::string error;
        std::optional<std::string> edited =
            cppsrc::InsertSecondStatement(*text, "Routers", variable, statement, &error);
        if (!edited) return Fail(error);
        // Unchanged text means there was nothing to insert; the file is neither written nor kept
        // for Undo.
        if (*edited == *text) return {};
        if (auto written = Write(file, *text, *edited); !written) return written;
        const auto [first, last] = AddedLines(*text, *edited);
        FormatLines(env_, file, first, last);
        // Unlike the other two edits this one calls no Record: the injection text in the history
        // does not mention the variable, and here only Undo takes it out again.
        return {};
    }

    // The entries recorded so far, in the order of the edits; complete only once Register has made
    // its last one.
    const std::string& meta() const { return meta_; }

    // Puts every edited file back as it was before this generation touched it.
    void Undo() {
        for (const auto& [file, text] : originals_) {
            if (auto written = utils::WriteTextFile(file, text, 0600); !written) {
                env_.Log().Error("autocode: an edited file could not be restored",
                                    {{"file", file}, {"error", written.error().message}});
            }
        }
        originals_.clear();
    }

private:
    const runtime::Facilities& env_;
    utils::Result<void> Write(const std::string& file, const std::string& before, const std::string& after) {
        // try_emplace keeps the text of the first edit when a file is edited again, so Undo goes
        // back to the state before the generation. It comes before the write so that a write
        // failing halfway can be undone too.
        originals_.try_emplace(file, before);
        return utils::WriteTextFile(file, after, 0600);
    }
    // Only the line is escaped. File and scope go in as they are and must be free of ";" and "@"
    // for the entry to split correctly.
    void Record(const std::string& file, const std::string& scope, const std::string& line) {
        meta_ += file + "@" + scope + "@" + MetaEscape(line) + ";";
    }
    std::string meta_;
    std::map<std::string, std::string> originals_;  // file -> its text before the first edit
};

// What a moving generation changed in the source tree: undone when the generation fails at any later step, so a
// failure leaves the tree as it was (no moved files, no folders made for them, no inserted lines).
class TreeChanges {
public:
    explicit TreeChanges(const runtime::Facilities& env) : env_(env), edits_(env) {}
    // A copy would undo the same files a second time, or undo them after the other one was
    // committed.
    TreeChanges(const TreeChanges&) = delete;
    TreeChanges& operator=(const TreeChanges&) = delete;
    ~TreeChanges() {
        if (!committed_) Undo();
    }

    // Moves a rendered file to its final place (nothing when it has none), remembering the folders it creates.
    utils::Result<void> Move(const std::string& from, const std::string& to) {
        if (to.empty()) return {};
        std::error_code ec;
        fs::path missing;
        // Walks up from the target's folder to the first one that exists, before the move can
        // create any. With /src/a present and the target /src/a/b/c/x.h, it passes /src/a/b/c and
        // /src/a/b, so missing ends as /src/a/b.
        for (fs::path dir = fs::absolute(to, ec).parent_path(); !dir.empty() && !fs::exists(dir, ec);
             dir = dir.parent_path()) {
            missing = dir;
            // The parent of a root path is the root itself; without this break the loop would not
            // end if the root were reported absent.
            if (dir == dir.root_path()) break;
        }
        if (auto moved = utils::FileMove(from, to); !moved) {
            // The failed move is not in the lists Undo reads, so folders it may have made are
            // removed here. The folder did not exist before the move, so no older content goes
            // with it.
            if (!missing.empty()) fs::remove_all(missing, ec);
            return moved;
        }
        if (!missing.empty()) made_dirs_.push_back(missing);
        moved_.push_back(to);
        return {};
    }

    TreeEdits& edits() { return edits_; }

    // The generation succeeded: its changes stay.
    void Commit() { committed_ = true; }

private:
    void Undo() {
        // Restores the edited files first, then removes moved files and finally the folders made
        // for them, the latest first.
        edits_.Undo();
        std::error_code ec;
        for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
            // remove also returns false for a file that is already gone, without setting ec; only
            // a real error is logged.
            if (!fs::remove(*it, ec) && ec) {
                env_.Log().Error("autocode: a moved file could not be removed",
                                    {{"file", *it}, {"error", ec.message()}});
            }
        }
        for (auto it = made_dirs_.rbegin(); it != made_dirs_.rend(); ++it) fs::remove_all(*it, ec);
    }

    const runtime::Facilities& env_;
    TreeEdits edits_;
    std::vector<std::string> moved_;
    std::vector<fs::path> made_dirs_;  // the outermost folder each move created
    // Starts false so that an early return or an exception undoes the changes without any further
    // call.
    bool committed_ = false;
};

// The five registration lines of a module, and the includes its registration files need; the recorded edits.
utils::Result<std::string> Register(const runtime::Facilities& env_, const AutoCodeStruct& r, TreeEdits& edits) {
    // A copy of the settings, so all paths below come from the same configuration.
    const auto c = env_.Config()->autocode;
    const std::string& p = r.Package;
    const std::string& s = r.StructName;
    const std::string& h = r.HumpPackageName;
    auto fill = [&](const std::string& pattern) { return ac::Fill(pattern, p); };
    const std::string initialize = ac::JoinPath({c.root, c.server, c.server_initialize});
    const std::string tables = ac::JoinPath({initialize, "table_registry.cpp"});
    const std::string routers = ac::JoinPath({initialize, "router.cpp"});
    const std::string api_enter = ac::JoinPath({c.root, c.server, fill(c.server_api), "enter.h"});
    const std::string router_enter = ac::JoinPath({c.root, c.server, fill(c.server_router), "enter.h"});
    const std::string service_enter = ac::JoinPath({c.root, c.server, fill(c.server_service), "enter.h"});

    // Include paths are relative to the server folder, as the tree's own includes are.
    auto header = [&](const std::string& dir) {
        // A configured folder may begin with a slash, which would make the include path absolute:
        // "/api/shop/order.h" becomes "api/shop/order.h".
        std::string path = ac::JoinPath({fill(dir), h + ".h"});
        return path.starts_with("/") ? path.substr(1) : path;
    };
    // Each pair is the file to edit and the header it has to include.
    const std::pair<std::string, std::string> includes[] = {
        {api_enter, header(c.server_api)},
        {router_enter, header(c.server_router)},
        {service_enter, header(c.server_service)},
        {tables, header(c.server_model)},
    };
    const ac::InjectionPointList points = ac::InjectionPoints(c, p, s);
    for (const auto& point : points) {
        // The first failure ends the registration with earlier edits still in place; the
        // TreeChanges that owns `edits` reverts them when CreateTemp returns the error.
        if (auto done = edits.InsertLine(point.file, point.scope, point.line); !done) return done.error();
    }
    for (const auto& [file, path] : includes) {
        if (auto done = edits.Include(file, path); !done) return done.error();
    }
    if (auto done = edits.RouterVariable(routers, p); !done) return done.error();
    return edits.meta();
}

// The request as the history keeps it: its own keys, "fields" only when there are fields.
std::string RequestMeta(const AutoCodeStruct& r) {
    // ordered_json keeps keys in the order they were inserted, where the plain json type sorts
    // them by name.
    nlohmann::ordered_json j = binding::ToJson(r);
    if (r.Fields.empty()) j.erase("fields");
    return j.dump();
}

// Whether a history row with flag 0 has the same business database, struct name and package; rows
// with another flag do not block a new generation. It returns a plain bool, so CreateTemp calls it
// inside Capture to receive a failed query as an error.
bool Repeated(const runtime::Facilities& env_, const AutoCodeStruct& r) {
    auto db = env_.RequirePrimaryDB();
    return db->Model<SysAutoCodeHistory>()
               .Where("business_db = ? and struct_name = ? and package = ? and flag = 0", r.BusinessDB, r.StructName,
                      r.Package)
               .Count() > 0;
}

}  // namespace

// Hands out, already held, the lock that PreviewTemp and CreateTemp take. It is released when the
// returned object is destroyed, so the caller must keep it for as long as generations have to
// wait.
std::unique_lock<service::Lock> AutoCodeService::Lock() { return std::unique_lock<service::Lock>(generation_lock_); }

// Renders into the output folder, reads the files back as Markdown code blocks and leaves nothing
// behind: no archive, source tree change or history row.
utils::Result<std::map<std::string, std::string>> AutoCodeService::PreviewTemp(AutoCodeStruct request) {
    std::lock_guard<service::Lock> lock(generation_lock_);
    ac::FillComputed(request);
    utils::Result<std::vector<WorkItem>> items = NeedList(env_, request);
    if (!items) return items.error();
    // Declared before the first folder is made, so a failure halfway through creating or rendering
    // is cleaned up as well.
    OutputCleanup cleanup;
    if (auto made = utils::CreateDir(Directories(*items), env_.Log()); !made) return made.error();
    if (auto rendered = RenderAll(*items, request, true); !rendered) return rendered.error();
    std::map<std::string, std::string> sections;
    for (const auto& item : *items) {
        if (item.output.ends_with(".txt")) continue;
        std::optional<std::string> content = utils::ReadTextFile(item.output);
        if (!content) return Fail("cannot read " + item.output);
        const std::string ext = fs::path(item.output).extension().string();
        // A module has a header and a source file of each kind: the header's section is named apart.
        std::string key = ac::PreviewKey(item.output);
        if (ext == ".h") key += ".h";
        // The extension without its dot names the language of the block: ".cpp" opens it with
        // "```cpp". An empty extension is left empty, since substr(1) on it would throw. Two
        // outputs with the same key would leave only the later one.
        sections[key] = "```" + ext.substr(ext.empty() ? 0 : 1) + "\n\n" + *content + "\n\n```";
    }
    return sections;
}

utils::Result<Generated> AutoCodeService::CreateTemp(AutoCodeStruct request,
                                                     const std::vector<std::uint64_t>& api_ids) {
    // Held to the end, so no other generation of this service can come between the check for a
    // repeat and the saving of the history row.
    std::lock_guard<service::Lock> lock(generation_lock_);
    ac::FillComputed(request);
    // Only a moving generation is checked for repeats; an archive leaves the source tree alone and
    // may be made again.
    if (request.AutoMoveFile) {
        auto repeated = service::Capture([&] { return Repeated(env_, request); });
        if (!repeated) return repeated.error();
        if (*repeated) return Fail("重复创建");
    }
    utils::Result<std::vector<WorkItem>> items = NeedList(env_, request);
    if (!items) return items.error();
    OutputCleanup cleanup;
    // Taken after NeedList, so the history keeps the trimmed request that was actually rendered.
    const std::string meta = RequestMeta(request);
    if (auto made = utils::CreateDir(Directories(*items), env_.Log()); !made) return made.error();
    if (auto rendered = RenderAll(*items, request, false); !rendered) return rendered.error();

    std::string id_text;
    // Each id is followed by a semicolon, the last one too: 3 and 7 give "3;7;".
    for (std::uint64_t id : api_ids) id_text += std::to_string(id) + ";";

    Generated generated;
    std::string injection_text, path_text;
    // Every way out before Commit undoes the moves and edits made so far.
    TreeChanges changes(env_);
    if (request.AutoMoveFile) {
        // All targets are checked before the first move, so an existing file is refused while the
        // tree is still untouched.
        for (const auto& item : *items) {
            if (utils::FileExist(item.final_place)) return Fail("目标文件已存在:" + item.final_place + "\n");
        }
        for (const auto& item : *items) {
            if (auto moved = changes.Move(item.output, item.final_place); !moved) return moved.error();
        }
        utils::Result<std::string> registered = Register(env_, request, changes.edits());
        if (!registered) return registered.error();
        injection_text = *registered;
        for (const auto& item : *items) {
            // Lists the same items Move acted on; those without a final place stayed in the output
            // folder and are not recorded.
            if (!item.final_place.empty()) path_text += item.final_place + ";";
        }
        generated.moved = true;
    } else {
        std::vector<std::string> files;
        for (const auto& item : *items) files.push_back(item.output);
        // Has to finish before the method returns, because the cleanup then deletes the rendered
        // files being packed.
        if (auto zipped = utils::ZipFiles(std::string(kAutoCodeArchive), files, ".", "."); !zipped) {
            return zipped.error();
        }
        generated.archive = std::string(kAutoCodeArchive);
    }

    // An archive with API creation gets a history row too, with empty path and injection texts
    // because nothing was moved or edited.
    if (request.AutoMoveFile || request.AutoCreateApiToSql) {
        SysAutoCodeHistory history;
        history.Package = request.Package;
        history.TableName = request.TableName.empty() ? request.StructName : request.TableName;
        history.RequestMeta = meta;
        history.AutoCodePath = path_text;
        history.InjectionMeta = injection_text;
        history.StructName = request.StructName;
        history.StructCNName = request.Description;
        history.ApiIDs = id_text;
        auto db = env_.RequirePrimaryDB();
        // A failed save returns before Commit, so moved files and edits are undone and the tree
        // holds no generation that the history does not know.
        if (auto saved = service::Capture([&] { db->Model<SysAutoCodeHistory>().Create(history); }); !saved) {
            return saved.error();
        }
    }
    changes.Commit();
    return generated;
}

// Registers six endpoints for a module and returns the ids of the rows it added. Abbreviation
// "order" and struct name "Order" give, among others, POST /order/createOrder and DELETE
// /order/deleteOrderByIds.
utils::Result<std::vector<std::uint64_t>> AutoCodeService::AutoCreateApi(const AutoCodeStruct& r) {
    const std::string& a = r.Abbreviation;
    const std::string& s = r.StructName;
    const std::string& d = r.Description;
    std::vector<SysApi> apis = {
        {{}, "/" + a + "/create" + s, "新增" + d, a, "POST"},
        {{}, "/" + a + "/delete" + s, "删除" + d, a, "DELETE"},
        {{}, "/" + a + "/delete" + s + "ByIds", "批量删除" + d, a, "DELETE"},
        {{}, "/" + a + "/update" + s, "更新" + d, a, "PUT"},
        {{}, "/" + a + "/find" + s, "根据ID获取" + d, a, "GET"},
        {{}, "/" + a + "/get" + s + "List", "获取" + d + "列表", a, "GET"},
    };
    auto db = env_.RequirePrimaryDB();
    return service::Capture([&] {
        // One transaction for the whole set: if one insert throws, the rows added before it are
        // rolled back.
        return db->Transaction([&](sql::Tx& tx) {
            std::vector<std::uint64_t> ids;
            for (SysApi& api : apis) {
                // An endpoint already present with the same path and method is skipped and its id
                // is not returned; when all six exist the result is an empty list, not an error.
                if (tx.Model<SysApi>().Where("path = ? AND method = ?", api.Path, api.Method).TryFirst()) continue;
                tx.Model<SysApi>().Create(api);
                // Create has set the ID on `api` by now, which is why the loop takes the entries
                // by non-const reference.
                ids.push_back(api.ID);
            }
            return ids;
        });
    });
}

}  // namespace service::system
