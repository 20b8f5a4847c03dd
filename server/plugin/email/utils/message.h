#pragma once
// Addresses and the MIME text of a mail message. Everything that goes into a header is checked or encoded here, so
// no text from a request or the settings can add a header line or a recipient.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "utils/result.h"

namespace plugin::email::utils {

struct Address {
    std::string name;  // display name; empty when none was given
    std::string addr;  // the addr-spec: local-part "@" domain
    bool operator==(const Address&) const = default;
};

// Parses one address: an addr-spec ("user@example.com") or a display name followed by an addr-spec in angle
// brackets ("Some One <user@example.com>", the name as words or one quoted string). Blanks around the address are
// tolerated. Refused (kInvalid): control characters (CR and LF among them), several addresses, groups, comments,
// an empty local part or domain, non-ASCII characters in the addr-spec.
::utils::Result<Address> ParseAddress(std::string_view text);

// The display name as a header phrase: a quoted string for printable ASCII, RFC 2047 encoded words otherwise.
std::string EncodeDisplayName(std::string_view name);
// The address as a header value: the bare addr-spec, or the encoded name and the addr-spec in angle brackets.
std::string FormatAddress(const Address& a);

// The subject as a header value: as it is for short printable ASCII, otherwise RFC 2047 encoded words folded onto
// continuation lines. Refused (kInvalid) when it holds CR or LF.
::utils::Result<std::string> EncodeSubject(std::string_view subject);

// The date as RFC 5322 writes it, in UTC: "Tue, 15 Dec 2026 10:01:28 +0000".
std::string FormatDate(std::time_t t);

// A message id: 128 random bits in hexadecimal "@" `domain`, in angle brackets.
std::string NewMessageId(std::string_view domain);

// Base64 of `data` in lines of at most 76 characters, each ended by CRLF.
std::string Base64Lines(std::string_view data);

struct Message {
    Address from;
    std::vector<Address> to;
    std::string subject;
    std::string html;
    std::time_t date = 0;
    std::string message_id;  // with its angle brackets
};

// The whole message: From, To, Subject, Date, Message-ID, MIME-Version, Content-Type text/html; charset=UTF-8,
// Content-Transfer-Encoding base64, a blank line and the body in base64, every line ended by CRLF.
::utils::Result<std::string> Compose(const Message& m);

}  // namespace plugin::email::utils
