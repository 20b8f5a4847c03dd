#pragma once
// The Qiniu / Tencent COS test peer (tests/peers/qiniu-cos-peer.js) on plain HTTP and on HTTPS with a certificate
// made at start for the vendors' host names, plus the uploaded-part files the stores read.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "integration/cloud_peers/peers.h"
#include "support/process.h"
#include "support/test_certificate.h"
#include "utils/upload/oss.h"

namespace testsupport {

inline const std::vector<std::string> kQiniuHosts = {
    "up.qiniup.com",   "upload.qiniup.com", "up-z1.qiniup.com", "upload-z1.qiniup.com", "up-peer.qiniup.com",
    "uc.qiniuapi.com", "rs.qbox.me",        "rs-z1.qbox.me",    "rs.qiniu.com",         "rs-peer.qiniuapi.com",
};

class QiniuCosPeer {
public:
    // `qiniu` and `cos` are the credentials and buckets the peer accepts; `tls_hosts` the names its certificate
    // covers.
    QiniuCosPeer(const nlohmann::json& qiniu, const nlohmann::json& cos, const std::vector<std::string>& tls_hosts) {
        std::string san;
        for (std::size_t i = 0; i < tls_hosts.size(); ++i) san += (i ? ",DNS:" : "DNS:") + tls_hosts[i];
        MakeTestCertificate(dir_.path(), san);
        tls_port_ = FreePort();
        peer_ = std::make_unique<peers::Peer>(
            "qiniu-cos-peer.js",
            std::vector<std::string>{"--qiniu", qiniu.dump(), "--cos", cos.dump(), "--tls-cert", cert().string(),
                                     "--tls-key", key().string(), "--tls-port", std::to_string(tls_port_)});
    }

    std::filesystem::path cert() const { return dir_.path() / "cert.pem"; }
    std::string url() const { return peer_->url(); }
    // connect-to entries sending each host's HTTP and HTTPS port to the peer.
    std::vector<std::string> ConnectTo(const std::vector<std::string>& hosts) const {
        std::vector<std::string> out;
        for (const std::string& h : hosts) {
            out.push_back(h + ":80:127.0.0.1:" + std::to_string(peer_->port()));
            out.push_back(h + ":443:127.0.0.1:" + std::to_string(tls_port_));
        }
        return out;
    }
    nlohmann::json Requests() const { return nlohmann::json::parse(peer_->Control("GET", "/__requests")); }
    void Refuse(bool refuse) const { peer_->Control("POST", "/__refuse", nlohmann::json{{"refuse", refuse}}.dump()); }
    void Reset() const { peer_->Control("POST", "/__reset"); }
    std::string Stderr() const { return peer_->Stderr(); }

    // GET of a stored object's address under this peer (the address holds the raw object name: its path is
    // percent-encoded here for the request).
    HttpAnswer Fetch(const std::string& address) const {
        const std::string base = url();
        if (!address.starts_with(base)) throw std::runtime_error(address + " is not served by the peer");
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string path;
        for (const char ch : address.substr(base.size())) {
            const auto c = static_cast<unsigned char>(ch);
            if (std::isalnum(c) || std::string_view("/-_.~").find(ch) != std::string_view::npos) {
                path += ch;
            } else {
                path += '%';
                path += kHex[c >> 4];
                path += kHex[c & 15];
            }
        }
        HttpRequest r;
        r.url = base + path;
        return Http(r);
    }

    // An uploaded part whose content is in a file of the scratch folder.
    upload::FilePart Part(const std::string& filename, const std::string& content,
                          const std::string& content_type = "application/octet-stream") {
        const std::filesystem::path p = dir_.path() / ("part_" + std::to_string(++parts_));
        std::ofstream(p, std::ios::binary) << content;
        return {filename, content.size(), content_type, {{"content-type", content_type}}, p.string()};
    }

private:
    std::filesystem::path key() const { return dir_.path() / "key.pem"; }

    TempDir dir_;
    int tls_port_ = 0;
    int parts_ = 0;
    std::unique_ptr<peers::Peer> peer_;
};

}  // namespace testsupport
