/*
 * Runs an SMTP server as a child process and lets tests inspect what it received. The child writes
 * accepted messages and login attempts as JSON files into its own temporary folder, and the
 * accessors read those files afresh on each call, so results accumulate over the life of the peer.
 * Certificates are generated once on first use and shared by the peers of the process. A test
 * should check the certificate error and then that the port is not 0 before sending. The parsing
 * helpers then take a received message's raw content apart into headers, body and decoded base64.
 */
#pragma once
// A real SMTP server on loopback for the mail suites (tests/peers/smtp-peer.py over aiosmtpd), and a test
// certificate authority with server certificates made by the openssl command line.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace mailtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The Debian interpreter: it has python3-aiosmtpd, whatever python3 comes first on the path.
inline constexpr const char* kPython = "/usr/bin/python3";

// A test authority and two server certificates signed by it: "good" names 127.0.0.1, 127.0.0.2, ::1 and
// localhost; "other" names only other.example. Made once per process.
struct Certs {
    fs::path ca, good_cert, good_key, other_cert, other_key;
    std::string error;  // what failed while making them
};

// Function-local statics make the files on the first call and return the same paths afterwards.
// The folder is declared before the paths, so it exists when the commands run and stays until the
// process exits. A failure does not throw: it is left in error, which callers must check before
// using the paths.
inline const Certs& TestCerts() {
    static testsupport::TempDir dir;
    static const Certs certs = [] {
        Certs c;
        const fs::path d = dir.path();
        auto run = [&](const std::string& command) {
            // After one failure the remaining commands are skipped, so error keeps the first
            // command that failed and the log up to that point.
            if (!c.error.empty()) return;
            const std::string full = "cd '" + d.string() + "' && " + command + " >>openssl.log 2>&1";
            if (std::system(full.c_str()) != 0) {
                std::ifstream log(d / "openssl.log");
                std::stringstream s;
                s << log.rdbuf();
                c.error = "failed: " + command + "\n" + s.str();
            }
        };
        // -nodes leaves the private keys unencrypted, so neither openssl nor the server has to ask
        // for a passphrase.
        const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
        run("openssl req -x509 " + ec +
            " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Mail Test CA'"
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
        for (const auto& [name, san] :
             {std::pair<std::string, std::string>{"good", "IP:127.0.0.1,IP:127.0.0.2,IP:::1,DNS:localhost"},
              {"other", "DNS:other.example"}}) {
            // The stream is a temporary, closed at the end of this statement, so the extension
            // file is complete on disk before the signing command below reads it. The
            // subjectAltName entries are what clients match the host against.
            std::ofstream(d / (name + ".ext")) << "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\n"
                                                  "extendedKeyUsage=serverAuth\nsubjectAltName="
                                               << san << "\n";
            run("openssl req " + ec + " -keyout " + name + ".key -out " + name + ".csr -subj '/CN=" + name + "'");
            run("openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out " + name +
                ".pem -extfile " + name + ".ext");
        }
        c.ca = d / "ca.pem";
        c.good_cert = d / "good.pem";
        c.good_key = d / "good.key";
        c.other_cert = d / "other.pem";
        c.other_key = d / "other.key";
        return c;
    }();
    return certs;
}

struct Received {
    std::string mail_from;
    std::vector<std::string> rcpt_tos;
    bool tls = false;
    std::string content;
};

// One line of the child's auth.jsonl. Refused logins are recorded as well, with ok telling them
// apart; tls says whether the attempt came over an encrypted connection.
struct AuthAttempt {
    std::string mechanism, login;
    bool ok = false;
    bool tls = false;
};

inline constexpr const char* kUser = "sender@mail.example";
inline constexpr const char* kPassword = "smtp-pw-1";

// One SMTP server child process with its own record folder.
class SmtpPeer {
public:
    struct Options {
        std::string mode = "plain";  // plain, starttls or tls
        std::string host = "127.0.0.1";
        bool other_name = false;  // serve the certificate for other.example
    };

    explicit SmtpPeer(Options o) {
        const Certs& certs = TestCerts();
        std::vector<std::string> args = {std::string(SOURCE_DIR) + "/tests/peers/smtp-peer.py",
                                         "--dir",
                                         dir_.path().string(),
                                         "--host",
                                         o.host,
                                         "--mode",
                                         o.mode,
                                         "--user",
                                         kUser,
                                         "--password",
                                         kPassword};
        // The plain mode gets no certificate arguments. For the other modes the certificate and
        // key must come from the same pair, so both follow other_name.
        if (o.mode != "plain") {
            args.insert(args.end(), {"--cert", (o.other_name ? certs.other_cert : certs.good_cert).string(), "--key",
                                     (o.other_name ? certs.other_key : certs.good_key).string()});
        }
        child_ = std::make_unique<testsupport::Child>(kPython, args, dir_.path());
        // If the line does not appear within 20 seconds, port_ stays 0 and the object is still
        // usable for Output(), which tests print as the reason.
        if (!child_->WaitFor("listening ", 20s)) return;
        const std::string out = child_->Stdout();
        const std::size_t at = out.find("listening ");
        // 10 is the length of "listening ", so from "listening 40123" the conversion starts at the
        // first digit and gives 40123.
        port_ = std::atoi(out.c_str() + at + 10);
    }

    // 0 when the server did not start.
    int port() const { return port_; }
    std::string Output() const { return child_->Stdout() + child_->Stderr(); }

    // Accepted messages, in arrival order.
    std::vector<Received> Messages() const {
        std::vector<Received> out;
        // Files are numbered from 1 without gaps, and the first missing number ends the scan: with
        // msg-1.json and msg-2.json present, the result has two entries.
        for (int n = 1;; ++n) {
            std::ifstream f(dir_.path() / ("msg-" + std::to_string(n) + ".json"));
            if (!f) break;
            const auto j = nlohmann::json::parse(f);
            out.push_back({j["mail_from"], j["rcpt_tos"].get<std::vector<std::string>>(), j["tls"], j["content"]});
        }
        return out;
    }

    std::vector<AuthAttempt> Auths() const {
        std::vector<AuthAttempt> out;
        // If the file does not exist the first getline fails and the result is empty, which is how
        // a test sees that no login was tried.
        std::ifstream f(dir_.path() / "auth.jsonl");
        for (std::string line; std::getline(f, line);) {
            const auto j = nlohmann::json::parse(line);
            out.push_back({j["mechanism"], j["login"], j["ok"], j["tls"]});
        }
        return out;
    }

private:
    // Members are destroyed in reverse order, so the child handle goes before the folder that the
    // child writes to.
    testsupport::TempDir dir_;
    std::unique_ptr<testsupport::Child> child_;
    int port_ = 0;
};

// --- reading a received message ---------------------------------------------------------------------------------

inline std::string Decode64(const std::string& text) {
    std::string clean;
    for (char c : text)
        if (c != '\r' && c != '\n' && c != ' ') clean.push_back(c);
    // EVP_DecodeBlock works on groups of four characters, so the line breaks of a mail body are
    // removed first and an incomplete group is reported as bad.
    if (clean.size() % 4 != 0) return "<bad base64>";
    std::string out(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return "<bad base64>";
    std::size_t pad = 0;
    // EVP_DecodeBlock counts padding as decoded zero bytes. "SGk=" returns 3 with one '=' at the
    // end, so the result is cut to the 2 bytes "Hi".
    for (std::size_t i = clean.size(); i > 0 && clean[i - 1] == '='; --i) ++pad;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

struct Parsed {
    std::vector<std::pair<std::string, std::string>> headers;  // unfolded, in order
    std::string body;                                          // raw, after the blank line
    // Returns the first header of that name, compared case-sensitively. "<absent>" keeps a missing
    // header distinct from one with an empty value; use Count to detect repeats.
    std::string Header(const std::string& name) const {
        for (const auto& [k, v] : headers)
            if (k == name) return v;
        return "<absent>";
    }
    int Count(const std::string& name) const {
        return static_cast<int>(
            std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; }));
    }
};

// Without a blank line the whole content is treated as headers and the body is empty.
inline Parsed Parse(const std::string& content) {
    Parsed p;
    const std::size_t split = content.find("\r\n\r\n");
    const std::string head = content.substr(0, split);
    p.body = split == std::string::npos ? "" : content.substr(split + 4);
    std::size_t start = 0;
    while (start < head.size()) {
        std::size_t end = head.find("\r\n", start);
        // The last header line has no CRLF of its own, since head ends just before the blank line.
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        // A line starting with a blank or tab continues the previous header. It is appended with
        // that whitespace, so "Subject: a" followed by " b" becomes "a b".
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !p.headers.empty()) {
            p.headers.back().second += line;
        } else {
            const std::size_t colon = line.find(':');
            // Skips the colon and the one space expected after it. For "X:" the min gives 2
            // instead of 3, as substr throws when it starts past the end. A line without a colon
            // becomes a name with an empty value.
            p.headers.emplace_back(line.substr(0, colon),
                                   colon == std::string::npos ? "" : line.substr(std::min(colon + 2, line.size())));
        }
        start = end + 2;
    }
    return p;
}

}  // namespace mailtest
