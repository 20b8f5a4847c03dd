/*
 * Runs the code generator for the console. Preview and generation share PrepareRequest, which
 * decodes, verifies, completes and name-checks the request before auto_code_ sees it. Preview
 * answers in JSON, but generation may send a zip, so it reports its outcome in the success and msg
 * headers with status 200. Generation can first create API rows, whose ids go into the generation
 * call and are deleted again if that call fails. The remaining handlers list databases, tables and
 * columns through a helper chosen by the businessDB parameter.
 */
#include "api/v1/system/sys_auto_code.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "config/server.h"
#include "config/server.h"
#include "platform/log/logger.h"
#include "runtime/facilities.h"
#include "model/common/response/response.h"
#include "model/system/request/sys_auto_code.h"
#include "platform/binding/json.h"
#include "platform/http/context.h"
#include "platform/http/url.h"
#include "platform/log/logger.h"
#include "service/system/auto_code_db.h"
#include "service/system/auto_code_plan.h"
#include "service/system/sys_api.h"
#include "service/system/sys_auto_code.h"
#include "utils/verify.h"
#include "utils/verify_rules.h"

namespace v1::system {

namespace {

using model::system::request::AutoCodeStruct;
using service::system::AutoCodeService;

// Binds and prepares a generation request. A body that does not bind is not reported: the rules catch the empty
// fields. False when the answer is already given.
bool PrepareRequest(const Answers& answers, http::Context& c, AutoCodeStruct& request, bool headers_only) {
    // With exceptions turned off, parse returns a discarded value for malformed JSON. The request
    // then keeps its defaults and goes on to the rules below.
    const auto body = nlohmann::json::parse(c.Body(), nullptr, false);
    if (!body.is_discarded()) {
        try {
            binding::FromJson(body, request);
        } catch (const std::exception&) {
            // left as far as it bound
        }
    }
    // Answers in the form the caller's client expects, headers or JSON, and returns false so that
    // a check can refuse and leave in one statement.
    auto refuse = [&](const std::string& text) {
        if (headers_only) {
            c.SetHeader("success", "false");
            // The text is escaped because a header value cannot hold line breaks and is not
            // dependable for non-ASCII characters, which translated messages may contain.
            c.SetHeader("msg", http::QueryEscape(text));
            c.Status(200);
        } else {
            answers.Refusal(c, text);
        }
        return false;
    };
    // The order matters: the rules see the request as it was sent, Prepare then works on one that
    // passed them, and the names are checked last, in the form Prepare leaves them.
    if (auto ok = utils::Verify(request, utils::AutoCodeRules); !ok) return refuse(ok.error().message);
    service::system::autocode::Prepare(request);
    // Names become file names and identifiers in the generated code.
    if (auto ok = service::system::autocode::CheckNames(request); !ok) return refuse(ok.error().text);
    return true;
}

}  // namespace

void AutoCodeApi::PreviewTemp(http::Context& c) {
    AutoCodeStruct request;
    if (!PrepareRequest(answers_, c, request, false)) return;
    auto sections = auto_code_.PreviewTemp(std::move(request));
    if (!sections) {
        return answers_.Failure(c, sections.error(), "sys_auto_code.previewFail", "sys_auto_code.previewFailErr");
    }
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    // An ordered_json object keeps insertion order, so the sections appear in the answer in the
    // order the service yields them.
    for (const auto& [key, text] : *sections) map[key] = text;
    answers_.Data(c, nlohmann::ordered_json{{"autoCode", map}}, "sys_auto_code.previewSuccess");
}

void AutoCodeApi::CreateTemp(http::Context& c) {
    AutoCodeStruct request;
    if (!PrepareRequest(answers_, c, request, true)) return;
    // Every failure after preparation leaves through here, which also removes the archive at its
    // fixed path. The error_code overload keeps a failed removal from throwing, and a file that
    // does not exist is not an error.
    auto fail = [&](const std::string& text) {
        std::error_code ec;
        std::filesystem::remove(std::string(service::system::kAutoCodeArchive), ec);
        c.SetHeader("success", "false");
        c.SetHeader("msg", http::QueryEscape(text));
        c.Status(200);
    };
    std::vector<std::uint64_t> api_ids;
    // The rows come before generation because CreateTemp takes their ids. Without this option
    // api_ids stays empty, and the cleanup further down is skipped.
    if (request.AutoCreateApiToSql) {
        auto created = auto_code_.AutoCreateApi(request);
        if (!created) {
            const std::string text = env_.Translate("sys_auto_code.autoCreateFail");
            // The log keeps the underlying message, while the client gets only the translated
            // text.
            env_.Log().Error(text, {{"error", created.error().message}});
            return fail(text);
        }
        api_ids = std::move(*created);
    }
    auto generated = auto_code_.CreateTemp(request, api_ids);
    if (!generated) {
        // A failed generation leaves nothing behind: no history row records the API rows made for it.
        if (!api_ids.empty()) {
            // The ids were created as unsigned 64-bit values but are deleted through a signed
            // list, so they are copied into one: {12, 13} stays {12, 13} with the other element
            // type.
            const std::vector<std::int64_t> ids(api_ids.begin(), api_ids.end());
            // A failed cleanup is only logged. The client is still told why the generation failed,
            // which is the error it can act on.
            if (auto dropped = apis_.DeleteApisByIds(ids); !dropped) {
                env_.Log().Error("autocode: the API rows of a failed generation stay",
                                    {{"error", dropped.error().message}});
            }
        }
        // The message is preferred here and the text is the fallback.
        const utils::Error& e = generated.error();
        return fail(e.message.empty() ? e.text : e.message);
    }
    // When the sources were moved into place there is no archive to send, so the headers are the
    // whole answer.
    if (generated->moved) {
        c.SetHeader("success", "true");
        c.SetHeader("msg", http::QueryEscape(service::system::kAutoCodeMoved));
        c.Status(200);
        return;
    }
    // The archive is small (one module's sources): read, removed, then sent.
    std::ifstream in(generated->archive, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::error_code ec;
    std::filesystem::remove(generated->archive, ec);
    // The stream's state dates from opening the file: neither copying through rdbuf() nor removing
    // the file changes it. The test therefore tells whether the archive could be opened, and it
    // must come before the success header is set.
    if (!in) return fail("cannot read " + generated->archive);
    c.SetHeader("success", "true");
    c.DataAttachment("tovremalkin.zip", "application/zip", bytes.str());
}

namespace {

// Maps an absent parameter to an empty string, so callers treat missing and empty alike.
std::string Query(http::Context& c, std::string_view key) { return c.GetQuery(key).value_or(""); }

// The database named by "dbName", else the configured MySQL database's name.
std::string DbName(const runtime::Facilities& env_, http::Context& c) {
    std::string name = Query(c, "dbName");
    return name.empty() ? env_.Config()->mysql.db_name : name;
}

}  // namespace

void AutoCodeApi::GetDB(http::Context& c) {
    const std::string business_db = Query(c, "businessDB");
    // The businessDB value is used twice, to choose the helper and as an argument to its query; it
    // is empty when the parameter is absent.
    auto dbs = service::system::AutoCodeDatabaseFor(env_, business_db)->GetDB(business_db);
    if (!dbs) return answers_.Failure(c, dbs.error(), "general.getDataFail", "general.getDataFailErr");
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // This list comes from the configuration, not from the queried server. Disabled entries are
    // included too, with their flag, so the client has to look at it.
    for (const auto& entry : env_.Config()->db_list) {
        list.push_back({{"aliasName", entry.alias_name},
                        {"dbName", entry.db_name},
                        {"disable", entry.disable},
                        {"dbtype", entry.type}});
    }
    answers_.Data(c, nlohmann::ordered_json{{"dbs", binding::ToJson(*dbs)}, {"dbList", list}}, "general.getDataSuccess");
}

void AutoCodeApi::GetTables(http::Context& c) {
    const std::string business_db = Query(c, "businessDB");
    auto tables = service::system::AutoCodeDatabaseFor(env_, business_db)->GetTables(business_db, DbName(env_, c));
    if (!tables) {
        return answers_.Failure(c, tables.error(), "sys_auto_code.queryTablesFail", "sys_auto_code.queryTablesFail");
    }
    answers_.Data(c, nlohmann::ordered_json{{"tables", binding::ToJson(*tables)}}, "general.getDataSuccess");
}

void AutoCodeApi::GetColumn(http::Context& c) {
    const std::string business_db = Query(c, "businessDB");
    auto columns =
        service::system::AutoCodeDatabaseFor(env_, business_db)->GetColumn(business_db, Query(c, "tableName"), DbName(env_, c));
    if (!columns) return answers_.Failure(c, columns.error(), "general.getDataFail", "general.getDataFailErr");
    answers_.Data(c, nlohmann::ordered_json{{"columns", binding::ToJson(*columns)}}, "general.getDataSuccess");
}

}  // namespace v1::system
