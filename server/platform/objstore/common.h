#pragma once
// Pieces the object stores' clients share: the scheme and host part of a configured endpoint, and the text of a
// service's XML error answer.
#include <optional>
#include <string>
#include <string_view>

namespace objstore {

std::string AsciiLower(std::string_view s);
std::string TrimSpace(std::string_view s);

struct EndpointText {
    bool https = true;      // https unless the endpoint names http
    std::string authority;  // "host" or "host:port", path, query and fragment cut off
};

// Reads "[scheme://]host[:port][/...]"; a scheme other than http or https fails with the reason in `why`.
std::optional<EndpointText> SplitEndpoint(std::string_view endpoint, std::string* why);

// "status 403, code SignatureDoesNotMatch, message: …, request id …" from an XML error answer (the parts present).
std::string XmlErrorText(long status, std::string_view body);

}  // namespace objstore
