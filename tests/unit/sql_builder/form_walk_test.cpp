#include <gtest/gtest.h>

#include "platform/binding/form.h"
#include "platform/record/walk.h"
#include "unit/sql_builder/test_records.h"

namespace {

struct Search {
    std::int64_t Page = 0;
    std::int64_t PageSize = 0;
    std::string Keyword;
    bool Flag = false;
    std::optional<record::Time> StartCreatedAt;
    std::optional<std::int64_t> Status;
    std::vector<std::uint64_t> Ids;
    std::vector<std::string> Names;
    std::uint16_t Port = 0;

    static void Describe(record::Schema<Search>& s) {
        s.Field("Page", &Search::Page).Json("page").Form("page");
        s.Field("PageSize", &Search::PageSize).Json("pageSize").Form("pageSize");
        s.Field("Keyword", &Search::Keyword).Json("keyword").Form("keyword");
        s.Field("Flag", &Search::Flag).Form("flag");
        s.Field("StartCreatedAt", &Search::StartCreatedAt).Form("startCreatedAt");
        s.Field("Status", &Search::Status).Form("status");
        s.Field("Ids", &Search::Ids).Form("ids");
        s.Field("Names", &Search::Names).Form("names");
        s.Field("Port", &Search::Port).Form("port");
    }
};

TEST(SqlForm, BindsByFormKey) {
    Search s;
    s.Status = 4;
    binding::BindForm({{"page", {"3"}},
                       {"pageSize", {"10", "99"}},
                       {"keyword", {"a b&c"}},
                       {"flag", {"True"}},
                       {"startCreatedAt", {"2024-05-01T02:20:30Z"}},
                       {"status", {""}},
                       {"ids", {"1", "2"}},
                       {"names", {"7", "x"}},
                       {"Page", {"100"}}},
                      s);
    EXPECT_EQ(s.Page, 3);
    EXPECT_EQ(s.PageSize, 10);  // the first value of a key
    EXPECT_EQ(s.Keyword, "a b&c");
    EXPECT_TRUE(s.Flag);
    ASSERT_TRUE(s.StartCreatedAt.has_value());
    EXPECT_FALSE(s.Status.has_value());
    EXPECT_EQ(s.Ids, (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(s.Names, (std::vector<std::string>{"7", "x"}));
}

TEST(SqlForm, RefusesValuesThatDoNotParse) {
    const binding::FormValues bad[] = {
        {{"page", {"x"}}}, {{"page", {"1.5"}}},   {{"flag", {"yes"}}}, {{"startCreatedAt", {"2024-05-01"}}},
        {{"ids", {"a"}}},  {{"port", {"70000"}}}, {{"port", {"-1"}}},
    };
    for (const auto& v : bad) {
        Search s;
        EXPECT_THROW(binding::BindForm(v, s), binding::DecodeError) << v.begin()->first;
    }
    Search s;
    s.Page = 5;
    binding::BindForm({{"page", {""}}}, s);
    EXPECT_EQ(s.Page, 0);
}

TEST(SqlForm, EmbeddedRecordsBindByDeclaredName) {
    testrec::Menu m;
    binding::BindForm({{"ID", {"12"}}, {"Name", {"dash"}}, {"Title", {"t"}}, {"DeletedAt", {"2024-05-01T02:20:30Z"}}},
                      m);
    EXPECT_EQ(m.ID, 12u);
    EXPECT_EQ(m.Name, "dash");
    EXPECT_EQ(m.Meta.Title, "t");
    EXPECT_FALSE(m.DeletedAt.has_value());
}

TEST(SqlWalk, DeclaredNamesInOrderEmbeddedFirst) {
    testrec::Menu m;
    m.Parameters.resize(2);
    std::vector<std::string> names;
    record::WalkFields(m, [&](const record::FieldView& v) {
        names.emplace_back(v.name);
        return true;
    });
    const std::vector<std::string> want = {"ID",    "CreatedAt", "UpdatedAt", "DeletedAt",  "DoModel",    "ParentId",
                                           "Path",  "Name",      "Hidden",    "Sort",       "ActiveName", "KeepAlive",
                                           "Title", "Icon",      "Meta",      "Parameters", "Children"};
    EXPECT_EQ(names, want);

    std::size_t params = 0;
    bool children_null = false, meta_zero = false;
    record::WalkFields(m, [&](const record::FieldView& v) {
        if (v.name == "Parameters") params = v.length;
        if (v.name == "Children") children_null = v.is_null;
        if (v.name == "Meta") meta_zero = v.zero && v.shape == record::FieldView::Shape::Record;
        return true;
    });
    EXPECT_EQ(params, 2u);
    EXPECT_TRUE(children_null);
    EXPECT_TRUE(meta_zero);
}

TEST(SqlWalk, StopsWhenVisitorSaysSo) {
    testrec::User u;
    u.Username = "x";
    std::vector<std::string> seen;
    const bool done = record::WalkFields(u, [&](const record::FieldView& v) {
        seen.emplace_back(v.name);
        if (v.name == "Username") {
            EXPECT_EQ(v.value, record::Value(std::string("x")));
            EXPECT_FALSE(v.zero);
            return false;
        }
        return true;
    });
    EXPECT_FALSE(done);
    EXPECT_EQ(seen.back(), "Username");
    EXPECT_EQ(seen.size(), 7u);  // ID CreatedAt UpdatedAt DeletedAt DoModel UUID Username
}

}  // namespace
