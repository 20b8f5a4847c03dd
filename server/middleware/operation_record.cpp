/*
 * Records one audited request in two halves around c.Next(): who asked and what was sent are
 * gathered before it, the status, errors, latency and answer after it. The finished record then
 * goes to the record service, whose failure ends in the log only. Secrets are masked in the
 * request text and in ordinary answers, while an answer whose headers mark a download is taken as
 * a short prefix instead.
 */
#include "middleware/operation_record.h"

#include <charconv>
#include <chrono>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "runtime/facilities.h"
#include "model/system/sys_operation_record.h"
#include "platform/json/writer.h"
#include "platform/log/logger.h"
#include "platform/text/text.h"
#include "service/system/sys_operation_record.h"
#include "utils/claims.h"
#include "utils/jwt.h"
#include "utils/secret_fields.h"

namespace middleware {

namespace {

bool Contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// The user behind the request: the token's ID claim, else the x-user-id header, else 0.
std::int64_t RequestUserId(const runtime::Facilities& env, const http::Context& c) {
    // 0 means no user found yet, so a token that carries ID 0 also falls through to the header.
    std::uint64_t id = 0;
    if (const auto* claims = c.Get<utils::CustomClaims>(utils::kClaimsKey)) {
        id = claims->ID;
    } else if (utils::ParsedToken parsed = utils::GetClaims(c, utils::CurrentHeaderToken(env)); parsed.ok()) {
        id = parsed.claims.ID;
    }
    if (id == 0) {
        std::string header = c.Header("x-user-id");
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(header.data(), header.data() + header.size(), value);
        // The whole header must be a number: "12" gives 12, while "12a", "+12" and an empty header
        // give 0.
        if (ec == std::errc() && end == header.data() + header.size()) return value;
        return 0;
    }
    return static_cast<std::int64_t>(id);
}

std::string RequestBodyText(http::Context& c) {
    if (c.Method() == "GET") return QueryBodyText(c.RawQuery());
    // Multipart bodies are stored cut, so only their head is read: an upload may be far larger than memory.
    if (Contains(c.Header("Content-Type"), "multipart/form-data")) return c.BodyPrefix(kAuditCut);
    return c.Body();
}

}  // namespace

std::string QueryBodyText(std::string_view raw_query) {
    std::map<std::string, std::string> params;
    // Decoding comes before splitting, so an escaped separator splits too: "a=1%26b=2" yields both
    // a and b. A query that fails to decode leaves the map empty and is recorded as "{}".
    std::optional<std::string> decoded = text::PercentDecodeStrict(raw_query, /*plus_as_space=*/true);
    if (decoded) {
        std::string_view rest = *decoded;
        while (true) {
            std::size_t amp = rest.find('&');
            std::string_view piece = rest.substr(0, amp);
            std::size_t eq = piece.find('=');
            // A second "=" drops the piece: "a=x=y" is skipped, and so is a bare "a", while "a="
            // is kept with an empty value.
            if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
                params[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
            }
            // The last piece has no "&" after it and is handled before this exit. Without the
            // exit, npos + 1 would wrap to 0, nothing would be removed and the loop would never
            // end.
            if (amp == std::string_view::npos) break;
            rest.remove_prefix(amp + 1);
        }
    }
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // The map hands over its keys sorted and ordered_json keeps that order, which gives the
    // recorded text its sorted keys.
    for (auto& [k, v] : params) object[k] = std::move(v);
    return jsonw::Dump(object);
}

bool IsDownloadAnswer(const http::Context& c) {
    if (Contains(c.ResponseHeader("Pragma"), "public")) return true;
    if (Contains(c.ResponseHeader("Expires"), "0")) return true;
    if (Contains(c.ResponseHeader("Cache-Control"), "must-revalidate, post-check=0, pre-check=0")) return true;
    const std::string type = c.ResponseHeader("Content-Type");
    for (std::string_view t : {"application/force-download", "application/octet-stream", "application/vnd.ms-excel",
                               "application/download"}) {
        if (Contains(type, t)) return true;
    }
    if (Contains(c.ResponseHeader("Content-Disposition"), "attachment")) return true;
    return Contains(c.ResponseHeader("Content-Transfer-Encoding"), "binary");
}

// The handler holds both arguments by reference, so they must outlive the routes it is registered
// on.
http::Handler OperationRecord(const runtime::Facilities& env, service::system::OperationRecordService& records) {
    return [&env, &records](http::Context& c) {
        model::system::SysOperationRecord record;
        record.Ip = c.ClientIP();
        record.Method = std::string(c.Method());
        record.Path = c.Path();
        record.Agent = c.Header("User-Agent");
        record.Body = RequestBodyText(c);
        record.UserID = RequestUserId(env, c);
        utils::MaskSecrets(record.Body);
        // Checked after masking, so the stored length keeps to the limit whatever masking did to
        // the text.
        if (record.Body.size() > kAuditCut && Contains(c.Header("Content-Type"), "multipart/form-data")) {
            record.Body.resize(kAuditCut);
        }

        // A steady clock keeps the latency right when the system time is changed. Reading the body
        // and masking it lie outside the measured span.
        const auto start = std::chrono::steady_clock::now();
        c.Next();
        record.Latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                             .count();
        record.ErrorMessage = c.ErrorsText();
        record.Status = c.ResponseStatus();
        if (IsDownloadAnswer(c)) {
            // A download's content is not kept whole: a file answer is not even read beyond the cut.
            record.Resp = c.ResponseBody(kAuditCut);
        } else {
            record.Resp = c.ResponseBody();
            utils::MaskSecrets(record.Resp);
        }

        auto stored = records.CreateSysOperationRecord(record);
        if (!stored) {
            env.Log().Error("create operation record error:", {{"error", stored.error().message}});
        }
    };
}

}  // namespace middleware
