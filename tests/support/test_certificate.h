#pragma once
// A self-signed certificate for an HTTPS test peer, made at run time with the openssl CLI (no key is committed).
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/process.h"

namespace testsupport {

// Writes cert.pem and key.pem into `dir` for the names in `subject_alt_names` ("DNS:a.example,IP:127.0.0.1").
inline void MakeTestCertificate(const std::filesystem::path& dir, const std::string& subject_alt_names) {
    const std::string openssl = "/usr/bin/openssl";
    if (!std::filesystem::exists(openssl)) throw std::runtime_error("openssl is not installed");
    Child child(openssl,
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=object store peer",
                 "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-addext",
                 "subjectAltName=" + subject_alt_names},
                dir);
    if (child.Wait(std::chrono::seconds(60)) != 0) throw std::runtime_error("openssl failed: " + child.Stderr());
}

}  // namespace testsupport
