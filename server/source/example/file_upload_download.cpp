/*
 * Creates the media library table and fills it with two example files whose addresses come from
 * the configuration. The migration must come before the insert, and DataInserted recognises
 * finished work by looking for one of the two rows. After the insert the records go into the
 * context under the initializer's name.
 */
#include "source/example/file_upload_download.h"

#include <vector>

#include "global/global.h"
#include "model/example/exa_file_upload_and_download.h"
#include "platform/sql/migrator.h"
#include "platform/sql/query.h"
#include "source/seed_support.h"

namespace source::example {

namespace {

using model::example::ExaFileUploadAndDownload;

ExaFileUploadAndDownload File(std::string name, std::string url, std::string key) {
    ExaFileUploadAndDownload f;
    f.Name = std::move(name);
    f.Url = std::move(url);
    f.Tag = "png";
    f.Key = std::move(key);
    return f;
}

}  // namespace

InitContext InitExaFile::MigrateTable(InitContext ctx) {
    auto db = RequireDb(ctx);
    sql::AutoMigrate<ExaFileUploadAndDownload>(*db);
    return ctx;
}

// Without a handle the answer is false, where MigrateTable would throw.
bool InitExaFile::TableCreated(const InitContext& ctx) {
    auto db = service::system::InitDb(ctx);
    return db && sql::HasTable<ExaFileUploadAndDownload>(*db);
}

InitContext InitExaFile::InitializeData(InitContext ctx) {
    auto db = RequireDb(ctx);
    auto settings = global::Config();
    // With no configuration loaded, the addresses are those of a default config::System.
    config::System s = settings ? settings->system : config::System{};
    std::vector<ExaFileUploadAndDownload> files = {
        File("10.png", s.init_file_url, "158787308910.png"),
        File("logo.png", s.init_logo_url, "1587973709logo.png"),
    };
    try {
        db->Model<ExaFileUploadAndDownload>().Create(files);
    } catch (const std::exception& e) {
        throw Wrap(InitializerName() + "表数据初始化失败!", e);
    }
    // Reached only after a successful insert, so the entry never describes rows that failed.
    ctx[InitializerName()] = std::move(files);
    return ctx;
}

bool InitExaFile::DataInserted(const InitContext& ctx) {
    // First throws when no row matches, which MarkerPresent turns into false. Name and key must
    // match the second record above.
    return MarkerPresent(ctx, OnLookupError::CountsAsInserted, [](sql::Database& db) {
        // "key" is a reserved word on MySQL: the column is quoted by the dialect.
        db.Model<ExaFileUploadAndDownload>()
            .Where("name = ?", "logo.png")
            .Where(sql::Cond::Raw(db.Ident("key") + " = ?", {sql::detail::ToArg("1587973709logo.png")}))
            .First();
        return true;
    });
}

}  // namespace source::example
