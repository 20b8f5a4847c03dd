/*
 * Undoes a recorded code generation and serves the history rows. RollBack works from the lists
 * stored in one row: API ids, moved file paths and inserted lines, each list split at ";". It
 * checks the ids before it changes anything, then deletes the API rows, drops the table if asked,
 * moves the files, takes out the lines and last sets the row's flag. It holds the generation lock
 * throughout, since the same source tree is edited elsewhere; the other service methods are plain
 * queries without the lock.
 */
#include "service/system/sys_auto_code_history.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "service/lock.h"
#include "platform/cppsrc/edit.h"
#include "platform/log/logger.h"
#include "platform/log/stdout_writer.h"
#include "platform/sql/query.h"
#include "service/capture.h"
#include "service/system/auto_code_plan.h"
#include "service/system/sys_api.h"
#include "service/system/sys_auto_code.h"
#include "utils/file_operations.h"

namespace service::system {

namespace {

namespace fs = std::filesystem;
using model::system::SysAutoCodeHistory;

// Keeps empty pieces, so the result has one element more than there are separators and is never
// empty: "" gives {""} and "3;7;" gives {"3", "7", ""}. RollBack's pop_back and its check for
// exactly three parts rely on this.
std::vector<std::string> Split(std::string_view text, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(sep, start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

// Today as YYYYMMDD (local time).
std::string Today() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    return buf;
}

// Default suffix for WastePlace, between 0 and 999999999. It comes from the running clock, so a
// repeated try normally gets another number.
long NanosOfSecond() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1000000000);
}

// Whether `path` lies inside the folder `root` (both resolved as far as they exist). History rows can be edited
// by anyone with database access, so their paths are not trusted to stay in the tree.
bool InsideRoot(const std::string& root, const std::string& path) {
    std::error_code ec;
    // Symbolic links and ".." are resolved in the part that exists, so a path cannot look as if it
    // were inside while leading out. An empty root stands for "/".
    const fs::path base = fs::weakly_canonical(fs::absolute(root.empty() ? "/" : root), ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(path, ec);
    if (ec) return false;
    std::string prefix = base.generic_string();
    // The closing slash makes the comparison end at a folder boundary: with root /srv/app, the
    // path /srv/app2/x does not match. The root folder itself does not count as inside either.
    if (!prefix.ends_with('/')) prefix += '/';
    return target.generic_string().starts_with(prefix);
}

// Removes one recorded line from its file; any failure leaves the file as it is.
void RemoveRecordedLine(const std::string& file, const std::string& line) {
    std::optional<std::string> text = utils::ReadTextFile(file);
    if (!text) return;
    std::string error;
    std::optional<std::string> edited = cppsrc::RemoveLine(*text, line, &error);
    if (!edited) return;
    // Best effort, like the reads above: a roll-back goes on past a line it cannot remove, and the file stays as
    // it was.
    (void)utils::WriteTextFile(file, *edited, 0600);
}

}  // namespace

// Only the last two folder names survive: /srv/app/server/service/shop/order.cpp goes to
// rm_file/<date>/service/shop/order.cpp under the root. Files from different branches can
// therefore meet at one place, which the loop resolves. Suffixes follow the extension and pile up,
// as in order.cpp_12 and then order.cpp_12_34, until `exists` returns false.
std::string WastePlace(const std::string& root, const std::string& file, const std::string& date,
                       const std::function<bool(const std::string&)>& exists, const std::function<long()>& suffix) {
    const fs::path p(file);
    const fs::path parent = p.parent_path();
    std::string place = autocode::JoinPath({root, "rm_file", date, parent.parent_path().filename().string(),
                                            parent.filename().string(), p.filename().string()});
    while (exists(place)) {
        logging::Stdout("文件已存在:" + place + "\n");
        place += "_" + std::to_string(suffix ? suffix() : NanosOfSecond());
    }
    return place;
}

// Decodes in one pass from left to right and does not look again at what it has produced, so
// "%253B" becomes "%3B" and not ";". Only the three codes below are known, in upper case; any
// other "%" is copied as it stands.
std::string MetaUnescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the "%", so a cut-off code at the end of the text is copied
        // literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view code = text.substr(i + 1, 2);
            if (code == "3B") {
                out += ';';
                i += 2;
                continue;
            }
            if (code == "40") {
                out += '@';
                i += 2;
                continue;
            }
            if (code == "25") {
                out += '%';
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

utils::Result<void> AutoCodeHistoryService::RollBack(std::uint64_t id, bool delete_table) {
    // Taken before the row is read, so the lists and the tree they describe are handled under the
    // same lock.
    std::unique_lock<service::Lock> lock(generation_lock_);
    auto db = env_.RequirePrimaryDB();
    auto found = Capture([&] { return db->Model<SysAutoCodeHistory>().Where("id = ?", id).First(); });
    if (!found) return found.error();
    const SysAutoCodeHistory& h = *found;

    std::vector<std::int64_t> ids;
    std::vector<std::string> pieces = Split(h.ApiIDs, ';');
    // The piece after the last ";" is dropped unread, so the id list has to end with a separator:
    // "3;7;" yields 3 and 7. An empty list yields no ids.
    pieces.pop_back();
    for (const std::string& piece : pieces) {
        std::size_t used = 0;
        std::int64_t value = 0;
        try {
            value = std::stoll(piece, &used, 10);
        } catch (const std::exception&) {
            // Covers text that is no number as well as values out of range; the comparison below
            // then rejects the piece.
            used = 0;
        }
        // stoll stops at the first character it cannot use, so "12x" reads 12 with used == 2 and
        // is caught by the size. An empty piece needs its own test, because there used and size
        // are both 0. Returning here leaves the database and the files untouched.
        if (piece.empty() || used != piece.size()) {
            return utils::Failure("strconv.Atoi: parsing \"" + piece + "\": invalid syntax");
        }
        ids.push_back(value);
    }
    if (!ids.empty()) {
        if (auto deleted = apis_.DeleteApisByIds(ids); !deleted) {
            env_.Log().Error("ClearTag DeleteApiByIds:", {{"error", deleted.error().message}});
        }
    }

    if (delete_table) {
        auto dropped = Capture([&]() -> utils::Result<void> {
            std::shared_ptr<sql::Database> target = db;
            // The table is dropped in the business database the row names, or in the primary one
            // if it names none. An unknown alias ends the step, so the statement never runs
            // against the wrong database.
            if (!h.BusinessDB.empty()) {
                target = env_.DbByAlias(h.BusinessDB);
                if (!target) return utils::Failure("db no init: " + h.BusinessDB);
            }
            // The table name comes from the row: quoted as an identifier.
            target->Exec("DROP TABLE IF EXISTS " + target->Ident(h.TableName));
            return {};
        });
        if (!dropped) env_.Log().Error("ClearTag DropTable:", {{"error", dropped.error().message}});
    }

    const std::string root = env_.Config()->autocode.root;
    const std::string date = Today();
    for (const std::string& path : Split(h.AutoCodePath, ';')) {
        // The empty piece after a closing ";" is skipped here. Relative paths are skipped too, as
        // they would depend on the working directory.
        if (path.empty() || !fs::path(path).is_absolute()) continue;
        if (!InsideRoot(root, path)) {
            env_.Log().Error("rollback: the recorded file lies outside autocode.root; not moved", {{"file", path}});
            continue;
        }
        const std::string place = WastePlace(root, path, date, [](const std::string& p) {
            std::error_code ec;
            // symlink_status looks at the link itself, so a dangling link also counts as a taken
            // place.
            return fs::exists(fs::symlink_status(p, ec));
        });
        if (auto moved = utils::FileMove(path, place); !moved) {
            env_.Log().Error("file move err ", {{"error", moved.error().message}});
        }
    }

    for (const std::string& entry : Split(h.InjectionMeta, ';')) {
        // An entry is file@middle@line, and only the first and last parts are read here. Splitting
        // has to come before unescaping: a line such as "Init();" is stored as "Init()%3B", and
        // decoding it earlier would break the entry in two.
        std::vector<std::string> parts = Split(entry, '@');
        if (parts.size() != 3) continue;
        if (!InsideRoot(root, parts[0])) {
            env_.Log().Error("rollback: the recorded file lies outside autocode.root; not edited",
                                {{"file", parts[0]}});
            continue;
        }
        RemoveRecordedLine(parts[0], MetaUnescape(parts[2]));
    }

    // Reached even if steps above logged failures, so flag 1 means the roll-back ran to its end,
    // not that each step succeeded. The row itself stays in the history.
    return Capture([&] { db->Model<SysAutoCodeHistory>().Where("id = ?", id).Update("flag", 1); });
}

utils::Result<std::string> AutoCodeHistoryService::GetMeta(std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] {
        return db->Model<SysAutoCodeHistory>().Select({"request_meta"}).Where("id = ?", id).First().RequestMeta;
    });
}

// Removes just the history row; the generated files, API rows and table stay, and RollBack can no
// longer find its lists for them.
utils::Result<void> AutoCodeHistoryService::DeleteHistory(std::uint64_t id) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] { db->Model<SysAutoCodeHistory>().Where("id = ?", id).Delete(); });
}

utils::Result<service::Page<model::system::SysAutoCodeHistory>> AutoCodeHistoryService::GetSysHistory(const common::request::PageInfo& page) {
    auto db = env_.RequirePrimaryDB();
    return Capture([&] {
        service::Page<model::system::SysAutoCodeHistory> out;
        // Counted without limit and offset, so it is the size of the whole history and not of the
        // page.
        out.total = db->Model<SysAutoCodeHistory>().Count();
        auto q = db->Model<SysAutoCodeHistory>().Select({"id", "created_at", "updated_at", "business_db", "package",
                                                         "table_name", "struct_name", "struct_cn_name", "flag"});
        if (auto limit = page.Limit()) q.Limit(*limit);
        if (auto offset = page.Offset()) q.Offset(*offset);
        out.list = q.Order("updated_at", sql::Dir::Desc).Find();
        return out;
    });
}

}  // namespace service::system
