/*
 * Compares the key sent in the request header with the configured one by their SHA-256 digests.
 * The guard comes in layers: the comparison itself, a check that writes nothing, one that also
 * writes the refusal, and a chain step that aborts after it.
 */
#include "middleware/service_key.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <string>

#include "config/server.h"
#include "runtime/facilities.h"
#include "model/common/response/response.h"
#include "platform/http/context.h"

#include <nlohmann/json.hpp>

namespace middleware {

namespace {

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

Digest Sha256(std::string_view text) {
    Digest d{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d.data());
    return d;
}

}  // namespace

bool ServiceKeyMatches(std::string_view given, std::string_view expected) {
    // Digests have equal length whatever was sent, so neither the length nor the first differing byte of the key
    // shows in the time taken.
    const Digest a = Sha256(given);
    const Digest b = Sha256(expected);
    const bool same = CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
    // Two empty texts have equal digests, so equality alone would let an empty header through when
    // no key is set.
    return same && !expected.empty();
}

bool HasServiceKey(const runtime::Facilities& env, const http::Context& c) {
    const auto cfg = env.Config();
    return ServiceKeyMatches(c.Header(kServiceKeyHeader), cfg->saas.service_key);
}

bool RequireServiceKey(const runtime::Facilities& env, http::Context& c) {
    if (HasServiceKey(env, c)) return true;
    // This writes the answer but does not stop the chain: the caller must return or abort when it
    // gets false.
    common::response::Result(common::response::kError, nlohmann::ordered_json::object(), kServiceKeyRefused, c);
    return false;
}

http::Handler ServiceKeyAuth(const runtime::Facilities& env) {
    return [&env](http::Context& c) {
        if (!RequireServiceKey(env, c)) {
            c.Abort();
            return;
        }
        c.Next();
    };
}

}  // namespace middleware
