// Checks made when a description is built: relation columns against their targets and the conventions of
// keys, soft delete and times. A bad declaration throws from Info<T>() (every time), before any query.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/record/schema.h"

namespace {

using record::Time;

// Has to come before Post, which holds an Author by value and so needs the complete type. In the
// other direction a vector is enough, since std::vector may be declared with an incomplete element
// type.
struct Author {
    std::uint64_t ID = 0;
    std::string Name;
    // "struct Post" also declares the type, which is defined only further down. For the same
    // reason Describe is only declared here and gets its body after Post.
    std::vector<struct Post> Posts;
    static void Describe(record::Schema<Author>& s);
};

struct Post {
    std::uint64_t ID = 0;
    std::uint64_t AuthorID = 0;
    std::string Title;
    Author Writer;
    std::vector<Post> Replies;  // a relation of a record to itself
    static void Describe(record::Schema<Post>& s) {
        s.Table("posts");
        s.Field("ID", &Post::ID).AutoIncrement();
        s.Field("AuthorID", &Post::AuthorID);
        s.Field("Title", &Post::Title);
        // The foreign key of BelongsTo is a column of this record: "author_id" is the column of
        // the field AuthorID. No referenced column is given, so it defaults to the primary key of
        // authors.
        s.BelongsTo("Writer", &Post::Writer, "author_id");
        // The foreign key of HasMany is looked up in the target, which here is posts again. The
        // last argument names the referenced column on the owning side explicitly instead of
        // leaving it to the primary key.
        s.HasMany("Replies", &Post::Replies, "author_id", "id");
    }
};

// Author and Post refer to each other: building either description must not need the other one checked first.
void Author::Describe(record::Schema<Author>& s) {
    s.Table("authors");
    s.Field("ID", &Author::ID);
    s.Field("Name", &Author::Name);
    s.HasMany("Posts", &Author::Posts, "author_id");
}

TEST(DescriptionChecks, RelationsReferringToEachOtherAndToThemselvesBuild) {
    // Post is built first, while Author may not have been described yet. Its relation to Author,
    // whose own relation leads back to Post, must neither fail nor recurse without end.
    EXPECT_NO_THROW(record::Info<Post>());
    EXPECT_NO_THROW(record::Info<Author>());
    // Compares addresses: the relation must point to the very description that Info<Author>()
    // returns, not to a second copy.
    EXPECT_EQ(&record::Info<Post>().FindRelation("Writer")->target(), &record::Info<Author>());
    // "ID" is the primary key by convention.
    ASSERT_NE(record::Info<Author>().PrimaryField(), nullptr);
    EXPECT_EQ(record::Info<Author>().PrimaryField()->name, "ID");
}

// A record without a single primary key.
struct Tag {
    // No field is called ID and none is declared as key, so a relation to this record cannot fall
    // back on a default column.
    std::string Label;
    static void Describe(record::Schema<Tag>& s) {
        s.Table("tags");
        s.Field("Label", &Tag::Label);
    }
};

// From here on each record has one defect and is otherwise valid, so the expected message can come
// only from that defect. The table names are distinct because the messages identify the record by
// them. Here the only column is "owner_id", so "writer_id" is not found.
struct BelongsToMissingColumn {
    Author Owner;
    std::uint64_t OwnerID = 0;
    static void Describe(record::Schema<BelongsToMissingColumn>& s) {
        s.Table("b1");
        s.Field("OwnerID", &BelongsToMissingColumn::OwnerID);
        s.BelongsTo("Owner", &BelongsToMissingColumn::Owner, "writer_id");
    }
};
// The foreign key "owner_id" exists, so the check gets as far as the referenced column: authors
// has "id" and "name" but no "uuid".
struct BelongsToMissingReference {
    Author Owner;
    std::uint64_t OwnerID = 0;
    static void Describe(record::Schema<BelongsToMissingReference>& s) {
        s.Table("b2");
        s.Field("OwnerID", &BelongsToMissingReference::OwnerID);
        s.BelongsTo("Owner", &BelongsToMissingReference::Owner, "owner_id", "uuid");
    }
};
// The foreign key "tag_label" is valid and no referenced column is named. The default would be the
// primary key of tags, which has none.
struct BelongsToKeylessTarget {
    Tag Label;
    std::string TagLabel;
    static void Describe(record::Schema<BelongsToKeylessTarget>& s) {
        s.Table("b3");
        s.Field("TagLabel", &BelongsToKeylessTarget::TagLabel);
        s.BelongsTo("Label", &BelongsToKeylessTarget::Label, "tag_label");
    }
};
// The foreign key is searched for in posts, not in this record. Posts has "id", "author_id" and
// "title", so "owner_id" fails.
struct HasManyMissingForeignKey {
    std::uint64_t ID = 0;
    std::vector<Post> Posts;
    static void Describe(record::Schema<HasManyMissingForeignKey>& s) {
        s.Table("h1");
        s.Field("ID", &HasManyMissingForeignKey::ID);
        s.HasMany("Posts", &HasManyMissingForeignKey::Posts, "owner_id");
    }
};
// The reverse of the previous record: "author_id" exists in posts, but this side has no key for it
// to refer to.
struct HasManyWithoutOwnerKey {
    std::string Name;
    std::vector<Post> Posts;
    static void Describe(record::Schema<HasManyWithoutOwnerKey>& s) {
        s.Table("h2");
        s.Field("Name", &HasManyWithoutOwnerKey::Name);
        s.HasMany("Posts", &HasManyWithoutOwnerKey::Posts, "author_id");
    }
};
// The empty third argument is the name of the join table. Both join columns are given, so only the
// table is missing.
struct ManyToManyWithoutJoinTable {
    std::uint64_t ID = 0;
    std::vector<Author> Authors;
    static void Describe(record::Schema<ManyToManyWithoutJoinTable>& s) {
        s.Table("m1");
        s.Field("ID", &ManyToManyWithoutJoinTable::ID);
        s.ManyToMany("Authors", &ManyToManyWithoutJoinTable::Authors, "", "m1_id", "author_id");
    }
};
// The last two arguments are the referenced columns, first on this record and then on the target.
// "id" exists here, while authors has no "code", so the message has to say which side is wrong.
struct ManyToManyMissingTargetRef {
    std::uint64_t ID = 0;
    std::vector<Author> Authors;
    static void Describe(record::Schema<ManyToManyMissingTargetRef>& s) {
        s.Table("m2");
        s.Field("ID", &ManyToManyMissingTargetRef::ID);
        s.ManyToMany("Authors", &ManyToManyMissingTargetRef::Authors, "m2_authors", "m2_id", "author_id", "id", "code");
    }
};
struct SoftDeleteNotOptional {
    Time DeletedAt{};
    static void Describe(record::Schema<SoftDeleteNotOptional>& s) {
        s.Table("c1");
        s.Field("DeletedAt", &SoftDeleteNotOptional::DeletedAt).SoftDelete();
    }
};
// Each field would be accepted alone, as both have the required optional type. The conflict
// appears only when the record is looked at as a whole.
struct TwoSoftDeletes {
    std::optional<Time> DeletedAt, RemovedAt;
    static void Describe(record::Schema<TwoSoftDeletes>& s) {
        s.Table("c2");
        s.Field("DeletedAt", &TwoSoftDeletes::DeletedAt).SoftDelete();
        s.Field("RemovedAt", &TwoSoftDeletes::RemovedAt).SoftDelete();
    }
};
// Text is refused because AutoCreateTime() is called explicitly. A text field that merely has a
// conventional time name is accepted, as the record Loose in the last test shows.
struct CreationTimeAsText {
    std::string CreatedAt;
    static void Describe(record::Schema<CreationTimeAsText>& s) {
        s.Table("c3");
        s.Field("CreatedAt", &CreationTimeAsText::CreatedAt).AutoCreateTime();
    }
};
struct TextAutoIncrement {
    std::string Code;
    static void Describe(record::Schema<TextAutoIncrement>& s) {
        s.Table("c4");
        s.Field("Code", &TextAutoIncrement::Code).AutoIncrement();
    }
};
// Column("-") marks the field as not stored. It follows PrimaryKey() in the chain, so the
// contradiction exists only once both calls have been made.
struct KeyNotStored {
    std::uint64_t ID = 0;
    static void Describe(record::Schema<KeyNotStored>& s) {
        s.Table("c5");
        s.Field("ID", &KeyNotStored::ID).PrimaryKey().Column("-");
    }
};

TEST(DescriptionChecks, BadDeclarationsFailWhenTheDescriptionIsBuilt) {
    struct Case {
        const char* name;
        // Info takes its record as a template argument, which a table cannot hold as a value, so
        // each case wraps its own call in a lambda.
        std::function<void()> build;
        const char* want;
    };
    const Case cases[] = {
        {"BelongsToMissingColumn", [] { record::Info<BelongsToMissingColumn>(); },
         "record description: relation b1.Owner: foreign key \"writer_id\" is no column of record b1"},
        {"BelongsToMissingReference", [] { record::Info<BelongsToMissingReference>(); },
         "record description: relation b2.Owner: referenced column \"uuid\" is no column of record authors"},
        {"BelongsToKeylessTarget", [] { record::Info<BelongsToKeylessTarget>(); },
         "record description: relation b3.Label: referenced column defaults to the primary key, but record tags "
         "has no single primary key"},
        {"HasManyMissingForeignKey", [] { record::Info<HasManyMissingForeignKey>(); },
         "record description: relation h1.Posts: foreign key \"owner_id\" is no column of record posts"},
        {"HasManyWithoutOwnerKey", [] { record::Info<HasManyWithoutOwnerKey>(); },
         "record description: relation h2.Posts: referenced column defaults to the primary key, but record h2 has "
         "no single primary key"},
        {"ManyToManyWithoutJoinTable", [] { record::Info<ManyToManyWithoutJoinTable>(); },
         "record description: relation m1.Authors: no join table"},
        {"ManyToManyMissingTargetRef", [] { record::Info<ManyToManyMissingTargetRef>(); },
         "record description: relation m2.Authors: target's referenced column \"code\" is no column of record "
         "authors"},
        {"SoftDeleteNotOptional", [] { record::Info<SoftDeleteNotOptional>(); },
         "record description: field c1.DeletedAt: soft-delete field must be std::optional<Time>"},
        {"TwoSoftDeletes", [] { record::Info<TwoSoftDeletes>(); },
         "record description: record c2: two soft-delete fields"},
        {"CreationTimeAsText", [] { record::Info<CreationTimeAsText>(); },
         "record description: field c3.CreatedAt: creation-time field must be Time"},
        {"TextAutoIncrement", [] { record::Info<TextAutoIncrement>(); },
         "record description: field c4.Code: auto-increment field must be an integer"},
        {"KeyNotStored", [] { record::Info<KeyNotStored>(); },
         "record description: field c5.ID is not stored: it can be no key, index or time"},
    };
    for (const auto& c : cases) {
        // The same failure every time: a description that cannot stand is never handed out.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Only record::Error is handled here. Any other exception leaves the loop and fails
            // the test without trying the remaining cases.
            try {
                c.build();
                // Reached only when the build did not throw. The loop goes on, so one run reports
                // every declaration that was wrongly accepted.
                ADD_FAILURE() << c.name << " was accepted";
            } catch (const record::Error& e) {
                // Compares the full text, not just the exception type, so a record refused for a
                // different reason also fails. EXPECT_STREQ is needed because both sides are C
                // strings, and EXPECT_EQ would compare their pointers.
                EXPECT_STREQ(e.what(), c.want) << c.name;
            }
        }
    }
}

TEST(DescriptionChecks, ConventionsApplyToFieldsOfTheirTypeOnly) {
    // No field here is declared as key or time; whatever roles they get come from name and type
    // alone. Describe is written inside the struct because a local class cannot have its member
    // functions defined elsewhere.
    struct Stamped {
        std::uint64_t ID = 0;
        Time CreatedAt{};
        Time UpdatedAt{};
        static void Describe(record::Schema<Stamped>& s) {
            s.Table("stamped");
            s.Field("ID", &Stamped::ID);
            s.Field("CreatedAt", &Stamped::CreatedAt);
            s.Field("UpdatedAt", &Stamped::UpdatedAt);
        }
    };
    // Uses the same names with types the conventions do not accept: ID is text, CreatedAt is
    // optional and UpdatedAt is text. The record must still build, with these left as plain
    // fields.
    struct Loose {
        std::string ID;
        std::optional<Time> CreatedAt;
        std::string UpdatedAt;
        std::uint64_t Key = 0;
        static void Describe(record::Schema<Loose>& s) {
            s.Table("loose");
            s.Field("ID", &Loose::ID);
            s.Field("CreatedAt", &Loose::CreatedAt);
            s.Field("UpdatedAt", &Loose::UpdatedAt);
            s.Field("Key", &Loose::Key).PrimaryKey();
        }
    };
    const auto& stamped = record::Info<Stamped>();
    // created_at and updated_at are indexes into fields, with -1 for none. ASSERT stops the test
    // here, since the lines below would otherwise index the vector with a negative value.
    ASSERT_GE(stamped.created_at, 0);
    ASSERT_GE(stamped.updated_at, 0);
    EXPECT_EQ(stamped.fields[stamped.created_at].name, "CreatedAt");
    EXPECT_TRUE(stamped.fields[stamped.updated_at].auto_update_time);
    ASSERT_NE(stamped.PrimaryField(), nullptr);
    EXPECT_EQ(stamped.PrimaryField()->name, "ID");

    // An optional or text "CreatedAt" is an ordinary field; a declared key wins over the name "ID".
    const auto& loose = record::Info<Loose>();
    // Although CreatedAt holds a time, std::optional<Time> is a different type from Time, so the
    // convention passes it over.
    EXPECT_EQ(loose.created_at, -1);
    EXPECT_EQ(loose.updated_at, -1);
    ASSERT_NE(loose.PrimaryField(), nullptr);
    EXPECT_EQ(loose.PrimaryField()->name, "Key");
}

}  // namespace
