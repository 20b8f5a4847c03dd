#pragma once
// Streaming multipart/form-data reader: bytes are fed as they arrive; file parts go straight to temporary files,
// plain fields are kept in memory (bounded). Also the media-type parameter parser the forms need.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/unique_fd.h"
#include "platform/http/context.h"

namespace http {

// Splits "type/subtype; a=1; b=\"x y\"" into the lower-case type and its parameters (names lower-cased, quoted
// values unescaped, RFC 5987 "name*=utf-8''..." values decoded under "name"). False when the text is malformed.
bool ParseMediaType(std::string_view value, std::string& type, Values& params);

// The boundary of a multipart/form-data Content-Type; nullopt for other types or a missing/invalid boundary.
std::optional<std::string> MultipartBoundary(std::string_view content_type);

struct MultipartLimits {
    std::uint64_t max_field_bytes = 32ull << 20;  // all plain fields together
    std::size_t max_part_header_bytes = 16 << 10;
    std::size_t max_parts = 10000;
};

struct MultipartForm {
    Values fields;
    std::vector<FormFile> files;
};

class MultipartReader {
public:
    MultipartReader(std::string boundary, std::string temp_dir, MultipartLimits limits = {});
    ~MultipartReader();  // removes the temporary files of a form that was not taken
    MultipartReader(const MultipartReader&) = delete;
    MultipartReader& operator=(const MultipartReader&) = delete;

    // False once the body is found malformed or a limit is passed; error() says why.
    bool Feed(std::string_view data);
    // The body ended; false when the closing delimiter is missing.
    bool Finish();
    const std::string& error() const { return error_; }

    // The parsed form; the caller owns the temporary files from then on.
    MultipartForm Take();

private:
    enum class State { kPreamble, kAfterDelimiter, kHeaders, kBody, kDone, kFailed };

    bool Fail(std::string message);
    bool Step(bool at_end);
    bool BeginPart(std::string_view header_block);
    bool PartData(std::string_view data);
    bool EndPart();

    std::string delimiter_;  // "\r\n--" + boundary
    std::string temp_dir_;
    MultipartLimits limits_;
    State state_ = State::kPreamble;
    std::string buf_;
    std::size_t pos_ = 0;  // consumed bytes of buf_
    std::string error_;

    // current part
    bool part_is_file_ = false;
    bool part_skip_ = false;
    std::string part_name_;
    std::string part_value_;
    FormFile part_file_;
    fsfd::UniqueFd fd_;  // the file part being written

    std::uint64_t field_bytes_ = 0;
    std::size_t parts_ = 0;
    MultipartForm form_;
};

}  // namespace http
