#pragma once
// The object-store test peer (tests/peers/oss-obs-peer.js) serving plain HTTP and HTTPS with a certificate made
// for this run (the vendors' host names and 127.0.0.1), plus the calls a store test makes on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "integration/cloud_peers/peers.h"
#include "platform/net/http_client.h"
#include "support/process.h"
#include "support/test_certificate.h"

namespace testsupport {

class OssObsPeer {
public:
    // `credentials`: [{"id": ..., "secret": ...}] the peer accepts.
    explicit OssObsPeer(const nlohmann::json& credentials) {
        MakeCertificate();
        tls_port_ = FreePort();
        peer_ = std::make_unique<peers::Peer>(
            "oss-obs-peer.js",
            std::vector<std::string>{"--credentials", credentials.dump(), "--tls-cert",
                                     (dir_.path() / "cert.pem").string(), "--tls-key",
                                     (dir_.path() / "key.pem").string(), "--tls-port", std::to_string(tls_port_)});
    }

    int port() const { return peer_->port(); }
    int tls_port() const { return tls_port_; }
    std::string ca_file() const { return (dir_.path() / "cert.pem").string(); }
    std::string Stderr() const { return peer_->Stderr(); }

    nlohmann::json Objects() const { return nlohmann::json::parse(peer_->Control("GET", "/__peer/objects")); }
    nlohmann::json Requests() const { return nlohmann::json::parse(peer_->Control("GET", "/__peer/requests")); }
    void Reset() const { peer_->Control("POST", "/__peer/reset"); }

    // The object record {bucket, key, size, md5, contentType} of bucket/key, or null.
    nlohmann::json Object(const std::string& bucket, const std::string& key) const {
        for (const auto& o : Objects()) {
            if (o["bucket"] == bucket && o["key"] == key) return o;
        }
        return nullptr;
    }

    // An unsigned GET, as a browser fetches a stored file's address; trusts the run's certificate.
    net::HttpResult Fetch(const std::string& url) const {
        net::HttpOptions options;
        options.ca_file = ca_file();
        options.max_body_bytes = 64 * 1024 * 1024;
        return net::Send({"GET", url, {}, ""}, options);
    }

private:
    void MakeCertificate() {
        MakeTestCertificate(dir_.path(),
                            "DNS:*.oss-cn-hangzhou.aliyuncs.com,DNS:*.obs.cn-north-4.myhuaweicloud.com,IP:127.0.0.1");
    }

    TempDir dir_;
    int tls_port_ = 0;
    std::unique_ptr<peers::Peer> peer_;
};

}  // namespace testsupport
