/*
 * Sends one HTML mail over SMTP with libcurl. Email splits the recipient text and calls Send,
 * which parses the addresses, checks host and port, has Compose build the whole message, and only
 * then creates a transfer. The composed text, the recipient list and the upload cursor are locals
 * that libcurl reads through pointers, so they have to stay alive until curl_easy_perform returns.
 * Failures come back as an error Result: refused input as kInvalid, transfer errors as
 * kUnavailable or kFailed.
 */
#include "plugin/email/utils/email.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "plugin/email/utils/message.h"
#include "utils/outbound.h"

namespace plugin::email::utils {
namespace {

using ::utils::ErrorKind;

::utils::Error Invalid(std::string message) { return ::utils::Refusal(ErrorKind::kInvalid, {}, std::move(message)); }

// Host names and address literals only: the host becomes part of a URL.
bool IsHostText(std::string_view host) {
    if (host.empty()) return false;
    // Without '/', '@', '?' or '#', the text cannot add a user, a path or another host to the URL;
    // ':' is let in for IPv6 literals.
    return std::all_of(host.begin(), host.end(), [](char ch) {
        const unsigned char c = ch;
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':';
    });
}

struct Upload {
    std::string_view data;
    std::size_t at = 0;
};

// Hands libcurl the next piece of the message: the smaller of the buffer and what is left. At the
// end n is 0, which tells libcurl that the upload is complete.
std::size_t Read(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* up = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, up->data.size() - up->at);
    std::memcpy(buffer, up->data.data() + up->at, n);
    up->at += n;
    return n;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool IsLocalHost(std::string_view host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

::utils::Result<void> Email(const config::Email& settings, const ::utils::OutboundLimits& limits, std::string_view to,
                            std::string_view subject, std::string_view body) {
    std::vector<std::string> list;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = to.find(',', start);
        list.emplace_back(to.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return Send(settings, limits, list, subject, body);
}

::utils::Result<void> Send(const config::Email& settings, const ::utils::OutboundLimits& limits,
                           const std::vector<std::string>& to, std::string_view subject, std::string_view body) {
    // Every text that reaches the SMTP dialogue or a header is checked before anything is sent.
    auto sender = ParseAddress(settings.from);
    if (!sender) return Invalid("sender: " + sender.error().message);
    if (!sender->name.empty()) return Invalid("sender: a bare address is expected");
    Message m;
    m.from = Address{settings.nickname, sender->addr};
    for (const auto& text : to) {
        auto a = ParseAddress(text);
        if (!a) return Invalid("recipient \"" + text + "\": " + a.error().message);
        m.to.push_back(std::move(*a));
    }
    if (m.to.empty()) return Invalid("no recipient");
    if (!IsHostText(settings.host)) return Invalid("bad SMTP host");
    if (settings.port <= 0 || settings.port > 65535) return Invalid("bad SMTP port");

    m.subject = std::string(subject);
    m.html = std::string(body);
    m.date = std::time(nullptr);
    // rfind, because a quoted local part may itself contain '@', while a checked domain cannot.
    m.message_id = NewMessageId(sender->addr.substr(sender->addr.rfind('@') + 1));
    auto text = Compose(m);
    if (!text) return text.error();

    std::unique_ptr<CURL, EasyDeleter> h(curl_easy_init());
    if (!h) return ::utils::Failure("smtp: cannot create a transfer");
    std::unique_ptr<curl_slist, ListDeleter> rcpt;
    for (const auto& a : m.to) {
        curl_slist* next = curl_slist_append(rcpt.get(), ("<" + a.addr + ">").c_str());
        if (!next) return ::utils::Failure("smtp: out of memory");
        // curl_slist_append returns the same head for a non-empty list, so without release() the
        // reset would free the list just extended.
        rcpt.release();
        rcpt.reset(next);
    }

    const std::string host = settings.host.find(':') != std::string::npos ? "[" + settings.host + "]" : settings.host;
    const std::string url =
        std::string(settings.is_ssl ? "smtps://" : "smtp://") + host + ":" + std::to_string(settings.port);
    const std::string mail_from = "<" + sender->addr + ">";
    Upload upload{*text, 0};
    char errbuf[CURL_ERROR_SIZE] = {0};

    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for timeouts, which would be unsuitable in a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.timeout.count()));
    // The password goes out with PLAIN, readable by anyone on the path unless the connection is encrypted: only a
    // server on this machine may be reached without TLS; toward any other host STARTTLS is required.
    if (settings.is_ssl)
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    else
        curl_easy_setopt(c, CURLOPT_USE_SSL,
                         static_cast<long>(IsLocalHost(settings.host) ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_USERNAME, settings.from.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings.secret.c_str());
    curl_easy_setopt(c, CURLOPT_LOGIN_OPTIONS, "AUTH=PLAIN");
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail_from.c_str());
    // By default libcurl gives up the whole transfer when the server refuses one of these
    // recipients.
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, Read);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text->size()));

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        std::string message = std::string("smtp: ") + curl_easy_strerror(rc);
        if (errbuf[0] != '\0') message += std::string(": ") + errbuf;
        // A timeout can also strike after the server has taken the message, so kUnavailable does
        // not prove that nothing was sent; a refused login or recipient ends as kFailed.
        const ErrorKind kind =
            rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_OPERATION_TIMEDOUT
                ? ErrorKind::kUnavailable
                : ErrorKind::kFailed;
        return ::utils::Refusal(kind, {}, std::move(message));
    }
    return {};
}

}  // namespace plugin::email::utils
