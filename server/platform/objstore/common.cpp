/*
 * Text helpers for object storage clients: they normalise header text, take endpoints apart and
 * put error answers into words. Each works on its arguments alone and returns new strings.
 */
#include "platform/objstore/common.h"

#include <cctype>

namespace objstore {
namespace {

// The text between <tag> and </tag>, empty when absent.
std::string XmlElement(std::string_view body, std::string_view tag) {
    // Matches the bare tag only, so an element with attributes is not found. The content is
    // returned as it stands, with entities left undecoded.
    const std::string open = "<" + std::string(tag) + ">";
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t start = body.find(open);
    if (start == std::string_view::npos) return {};
    // The search starts after the opening tag, so an earlier closing tag cannot match. In
    // "<Code>NoSuchKey</Code>" start is 0 and end is 15, which leaves 15 - 0 - 6 = 9 characters.
    const std::size_t end = body.find(close, start + open.size());
    if (end == std::string_view::npos) return {};
    return std::string(body.substr(start + open.size(), end - start - open.size()));
}

}  // namespace

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char matters: tolower is undefined for negative values, which bytes
    // above 0x7f can be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string TrimSpace(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
}

std::optional<EndpointText> SplitEndpoint(std::string_view endpoint, std::string* why) {
    std::string text = TrimSpace(endpoint);
    EndpointText out;
    const std::size_t scheme = text.find("://");
    if (scheme != std::string::npos) {
        const std::string name = AsciiLower(text.substr(0, scheme));
        if (name != "http" && name != "https") {
            if (why) *why = "the endpoint's scheme " + name + " is not http or https";
            return std::nullopt;
        }
        out.https = name == "https";
        text = text.substr(scheme + 3);
    }
    out.authority = text.substr(0, text.find_first_of("/?#"));
    return out;
}

// Parts not found are left out, so a body without these elements gives just "status 502".
std::string XmlErrorText(long status, std::string_view body) {
    std::string text = "status " + std::to_string(status);
    const std::string code = XmlElement(body, "Code");
    const std::string message = XmlElement(body, "Message");
    const std::string request_id = XmlElement(body, "RequestId");
    if (!code.empty()) text += ", code " + code;
    if (!message.empty()) text += ", message: " + message;
    if (!request_id.empty()) text += ", request id " + request_id;
    return text;
}

}  // namespace objstore
