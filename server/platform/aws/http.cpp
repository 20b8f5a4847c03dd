/*
 * Performs one HTTP exchange over a libcurl handle that is created and freed within the call.
 * Perform sets up the request, and while curl_easy_perform runs, curl feeds the answer to OnHeader
 * and OnBody, which share one Sink on Perform's stack. Exceptions must not pass through curl's C
 * code, so OnBody reports an oversized body by a flag that Perform turns into a TransportError.
 */
#include "platform/aws/http.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <mutex>

namespace aws::detail {
namespace {

constexpr size_t kMaxAnswerBytes = 16 * 1024 * 1024;

// Global set-up must be finished before other curl use, and not every libcurl build lets it run
// concurrently, so the first exchange does it while others wait.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    HttpAnswer* answer;
    bool too_large = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    // Checked before appending, so the body never passes the limit. curl hands over decoded bytes,
    // so the limit holds for the decompressed size. Returning less than n makes curl abort the
    // transfer.
    if (sink->answer->body.size() + n > kMaxAnswerBytes) {
        sink->too_large = true;
        return 0;
    }
    sink->answer->body.append(data, n);
    return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        sink->answer->headers.clear();  // a new status line: an interim answer came first
        return n;
    }
    // Only the first colon splits, so a value keeps its own colons; the blank line that ends the
    // headers has none and is skipped.
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    sink->answer->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
}

}  // namespace

std::string FindHeader(const std::vector<Header>& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (n.size() == name.size() && strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
    }
    return {};
}

HttpAnswer Perform(const HttpExchange& exchange) {
    GlobalInit();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw TransportError("cannot create an HTTP handle");
    CURL* h = curl.get();

    HttpAnswer answer;
    Sink sink{&answer};
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, exchange.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(exchange.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(exchange.timeout.count()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);
    // An empty Accept-Encoding lets curl offer and decode every compression it was built with.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");

    if (exchange.method == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        // curl keeps only a pointer to the body, so the exchange must outlive the transfer; the
        // explicit size lets the body hold zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, exchange.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body.size()));
        if (exchange.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, exchange.method.c_str());
    }

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, curl_slist_free_all);
    auto add = [&](const std::string& line) {
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) throw TransportError("out of memory building HTTP headers");
        // Appending to a non-empty list returns the same head, so ownership is released first;
        // reset alone would free the list it is about to hold.
        list.release();
        list.reset(next);
    };
    for (const auto& [name, value] : exchange.headers) add(name + ": " + value);
    add("Expect:");  // no 100-continue round trip for small bodies
    if (exchange.method != "GET" && exchange.method != "POST") {
        // curl would otherwise send POST's form content type with a custom method.
        if (FindHeader(exchange.headers, "content-type").empty()) add("Content-Type:");
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

    CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        // curl reports the aborted write only in general terms, so the flag is looked at first.
        if (sink.too_large) throw TransportError("the answer is larger than 16 MiB");
        throw TransportError(std::string("HTTP request failed: ") + (error[0] ? error : curl_easy_strerror(rc)));
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace aws::detail
