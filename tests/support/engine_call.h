#pragma once
// Requests through an in-process engine (handlers registered by the test, no socket) and their envelope answers;
// the shipped message catalogues for handlers that translate their messages.
#include <string>

#include <nlohmann/json.hpp>

#include "global/translator.h"
#include "platform/http/engine.h"
#include "platform/i18n/translator.h"

namespace testsupport {

struct EnvelopeAnswer {
    int status = 0;
    int code = -1;  // -1: the body is not an envelope
    nlohmann::json data;
    std::string msg;
    http::LocalResponse raw;
};

// `body` as sent (malformed JSON included), with Content-Type application/json; `headers` are added after it.
inline EnvelopeAnswer CallEngineText(const http::Engine& engine, const std::string& method, const std::string& target,
                                     std::string body, const http::Values& headers = {}) {
    http::LocalRequest r;
    r.method = method;
    r.target = target;
    r.body = std::move(body);
    r.headers.Add("Content-Type", "application/json");
    for (const auto& [name, value] : headers) r.headers.Add(name, value);
    EnvelopeAnswer a;
    a.raw = engine.Perform(r);
    a.status = a.raw.status;
    nlohmann::json j = nlohmann::json::parse(a.raw.body, nullptr, false);
    if (j.is_object()) {
        a.code = j.value("code", -1);
        a.data = j["data"];
        a.msg = j.value("msg", "");
    }
    return a;
}

// A JSON body (null: an empty one).
inline EnvelopeAnswer CallEngine(const http::Engine& engine, const std::string& method, const std::string& target,
                                 const nlohmann::json& body = nullptr, const http::Values& headers = {}) {
    return CallEngineText(engine, method, target, body.is_null() ? "" : body.dump(), headers);
}

// The catalogues of the source tree, in `language`; loaded again only when the language changes.
inline std::string LoadCatalogues(const std::string& language) {
    static std::string loaded;
    if (loaded == language) return {};
    global::MessageTranslator().Reset();
    auto err = global::MessageTranslator().InitTranslator(language, std::string(SOURCE_DIR) + "/server/resource/lang/");
    if (err) return *err;
    loaded = language;
    return {};
}

}  // namespace testsupport
