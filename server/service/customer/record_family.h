#pragma once
// The administration operations every tenant record offers the console — create, delete one, delete several,
// update, find, list — written once for any described record. What differs between records (database, how a row
// is found, how an update writes, which list filters exist) is data of the family's member, not code.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/record/timefmt.h"
#include "platform/sql/database.h"
#include "platform/sql/query.h"
#include "runtime/facilities.h"
#include "service/capture.h"
#include "service/found.h"
#include "service/page.h"
#include "utils/result.h"

namespace service::customer {

// How an update writes.
enum class UpdateMode {
    kSaveAll,        // every column as sent, for the row of the body's id (no such row: inserted)
    kNonZeroByUser,  // the body's non-empty fields, to the rows of its user_id (which must exist)
};

// A text filter of a list: `query_key` of the request, compared with LIKE %value% on `column`.
struct LikeFilter {
    const char* query_key;
    const char* column;
};

template <class R>
struct FamilyRules {
    const char* db_alias = "varnok_dba_tools_db";
    bool has_primary_key = true;         // without one, single deletes and whole-row updates have no condition
    bool delete_reads_first = false;     // a single delete of a missing row fails instead of touching nothing
    UpdateMode update = UpdateMode::kSaveAll;
    std::vector<LikeFilter> list_filters{};
    // Runs on every record before it is written by create or update (e.g. to store a password only as a hash).
    std::function<utils::Result<void>(R&)> before_write{};
    // The value of user_id for kNonZeroByUser.
    std::function<std::uint64_t(const R&)> user_id{};
};

struct ListQuery {
    std::optional<record::Time> start_created_at, end_created_at;
    std::vector<std::pair<std::string, std::string>> likes;  // column, value (non-empty)
    std::optional<std::int64_t> limit, offset;
};

template <class R>
class RecordFamilyService {
public:
    // `rules` outlive the service.
    RecordFamilyService(const runtime::Facilities& env, const FamilyRules<R>& rules) : env_(env), rules_(rules) {}

    utils::Result<void> Create(R& record) {
        if (rules_.before_write)
            if (auto ok = rules_.before_write(record); !ok) return ok;
        return Capture([&] { Db().template Model<R>().Create(record); });
    }

    // `id` is the body's "ID" (0 when absent).
    utils::Result<void> Delete(std::uint64_t id) {
        if (!rules_.has_primary_key || id == 0) return NoCondition();
        return Capture([&]() -> utils::Result<void> {
            auto q = Db().template Model<R>().Where("id = ?", id);
            if (rules_.delete_reads_first) {
                auto stored = q.TryFirst();
                if (!stored) return RowNotFound();
                Db().template Model<R>().Delete(*stored);
            } else {
                q.Delete();
            }
            return {};
        });
    }

    utils::Result<void> DeleteByIds(const std::vector<std::int64_t>& ids) {
        if (ids.empty()) return {};
        return Capture([&] { Db().template Model<R>().Where("id IN ?", ids).Delete(); });
    }

    utils::Result<void> Update(R& record) {
        if (rules_.before_write)
            if (auto ok = rules_.before_write(record); !ok) return ok;
        if (rules_.update == UpdateMode::kNonZeroByUser) {
            const std::uint64_t user = rules_.user_id(record);
            return Capture([&]() -> utils::Result<void> {
                if (!Db().template Model<R>().Where("user_id = ?", user).TryFirst()) return RowNotFound();
                Db().template Model<R>().Where("user_id = ?", user).UpdateNonZero(record);
                return {};
            });
        }
        if (!rules_.has_primary_key) return NoCondition();
        return Capture([&] { Db().template Model<R>().Save(record); });
    }

    utils::Result<R> Find(std::uint64_t id) {
        return Capture([&]() -> utils::Result<R> {
            return Found(Db().template Model<R>().Where("id = ?", id).TryFirst());
        });
    }

    utils::Result<Page<R>> List(const ListQuery& list) {
        return Capture([&]() -> Page<R> {
            sql::Database& db = Db();
            auto q = db.template Model<R>();
            if (list.start_created_at && list.end_created_at)
                q.Where("created_at BETWEEN ? AND ?", *list.start_created_at, *list.end_created_at);
            for (const auto& [column, value] : list.likes) {
                // The column names are the member's own (code), never the request's.
                q.Where(sql::Cond::Raw(db.Ident(column) + " LIKE ?", {sql::Arg(sql::Value("%" + value + "%"))}));
            }
            Page<R> out;
            out.total = q.Count();
            if (list.limit) q.Limit(*list.limit);
            if (list.offset) q.Offset(*list.offset);
            out.list = q.Find();
            return out;
        });
    }

private:
    sql::Database& Db() const { return env_.RequireDbByAlias(rules_.db_alias); }
    static utils::Error NoCondition() {
        return utils::Refusal(utils::ErrorKind::kInvalid, {}, "WHERE conditions required");
    }

    const runtime::Facilities& env_;
    const FamilyRules<R>& rules_;
};

}  // namespace service::customer
