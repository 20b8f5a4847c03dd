/*
 * Parses media-type values with their parameters and reads a multipart/form-data body that arrives
 * in arbitrary chunks. Feed appends each chunk to one buffer and runs Step, a state machine that
 * skips the preamble, then alternates between a header block and a body until the closing
 * delimiter. Step hands each part to BeginPart, PartData and EndPart, which share the current-part
 * members and either collect a field in memory or write a file to the temporary directory. The
 * caller feeds everything, calls Finish to learn whether the body was complete, then calls Take.
 * Files not taken by then are unlinked by the destructor.
 */
#include "platform/http/multipart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/http/url.h"
#include "platform/text/text.h"
#include "platform/fs/write_all.h"

namespace http {
namespace {

// strchr also matches the terminating NUL of its string, so a zero byte has to be excluded
// separately.
bool IsTSpecial(char c) { return std::strchr("()<>@,;:\\\"/[]?=", c) != nullptr && c != '\0'; }

// Printable ASCII without blanks or specials. '*' passes, which lets a name such as "filename*" be
// scanned as one token; '/' does not, so ParseMediaType has to admit it itself in the type.
bool IsTokenChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7f && !IsTSpecial(c);
}

std::string_view TrimSpace(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// RFC 5987: charset'language'percent-encoded-octets
std::optional<std::string> DecodeExtValue(std::string_view v) {
    std::size_t q1 = v.find('\'');
    if (q1 == std::string_view::npos) return std::nullopt;
    std::size_t q2 = v.find('\'', q1 + 1);
    if (q2 == std::string_view::npos) return std::nullopt;
    // The charset is what precedes the first quote; the language between the two quotes is
    // ignored. In utf-8'en'a%20b only "a%20b" goes on to be decoded.
    std::string charset = text::AsciiLower(v.substr(0, q1));
    if (charset != "utf-8" && charset != "us-ascii") return std::nullopt;
    return text::PercentDecodeStrict(v.substr(q2 + 1), false);
}

// Both separators count whatever the server's platform: "C:\docs\a.txt" and "/home/a.txt" each
// give "a.txt". A name that ends in a separator gives an empty string.
std::string BaseName(std::string_view name) {
    std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos) name = name.substr(cut + 1);
    return std::string(name);
}

}  // namespace

bool ParseMediaType(std::string_view value, std::string& type, Values& params) {
    params.Clear();
    std::size_t semi = value.find(';');
    // Without a semicolon, semi is npos and substr takes the whole value.
    type = text::AsciiLower(TrimSpace(value.substr(0, semi)));
    if (type.empty()) return false;
    for (char c : type)
        if (!IsTokenChar(c) && c != '/') return false;
    if (semi == std::string_view::npos) return true;
    std::string_view rest = value.substr(semi + 1);
    // Extended values are gathered apart from the plain ones, so which wins does not depend on
    // their order in the header.
    Values ext;
    while (true) {
        // Skipping semicolons along with blanks tolerates empty parameters and a trailing one, as
        // in "a=1;; b=2;".
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == ';'))
            rest.remove_prefix(1);
        if (rest.empty()) break;
        std::size_t i = 0;
        while (i < rest.size() && IsTokenChar(rest[i])) ++i;
        std::string name = text::AsciiLower(rest.substr(0, i));
        rest.remove_prefix(i);
        rest = TrimSpace(rest);
        // A parameter needs both a name and '=': "; =x" and "; flag" make the whole value
        // malformed.
        if (name.empty() || rest.empty() || rest.front() != '=') return false;
        rest.remove_prefix(1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        std::string val;
        if (!rest.empty() && rest.front() == '"') {
            std::size_t j = 1;
            bool closed = false;
            for (; j < rest.size(); ++j) {
                char c = rest[j];
                if (c == '"') {
                    closed = true;
                    // Steps past the closing quote, so that remove_prefix(j) below drops the
                    // quoted string with both of its quotes.
                    ++j;
                    break;
                }
                // Browsers send Windows paths unescaped: only a backslash before a special is an escape.
                if (c == '\\' && j + 1 < rest.size() && IsTSpecial(rest[j + 1])) {
                    // Takes the escaped character and moves past it, so an escaped quote does not
                    // end the string. In "C:\dir\a.txt" the backslashes precede ordinary letters
                    // and stay, while \" yields a bare quote.
                    val.push_back(rest[++j]);
                    continue;
                }
                val.push_back(c);
            }
            if (!closed) return false;
            rest.remove_prefix(j);
        } else {
            std::size_t j = 0;
            while (j < rest.size() && rest[j] != ';' && rest[j] != ' ' && rest[j] != '\t') ++j;
            val.assign(rest.substr(0, j));
            rest.remove_prefix(j);
        }
        if (!name.empty() && name.back() == '*') {
            name.pop_back();
            // A value that cannot be decoded is dropped without failing the parse, which leaves a
            // plain parameter of the same name in effect.
            if (auto decoded = DecodeExtValue(val)) ext.Add(std::move(name), std::move(*decoded));
            continue;
        }
        // The first of several plain parameters with the same name is kept.
        if (!params.Has(name)) params.Add(std::move(name), std::move(val));
    }
    // An extended value wins over the plain one of the same name.
    if (!ext.empty()) {
        // Rebuilt with the plain parameters first: filename="a.txt"; filename*=utf-8''b.txt leaves
        // a single "filename" with the value b.txt. Among repeated extended names the first wins
        // too.
        Values merged;
        for (const auto& [k, v] : params)
            if (!ext.Has(k)) merged.Add(k, v);
        for (const auto& [k, v] : ext)
            if (!merged.Has(k)) merged.Add(k, v);
        params = std::move(merged);
    }
    return true;
}

std::optional<std::string> MultipartBoundary(std::string_view content_type) {
    std::string type;
    Values params;
    if (!ParseMediaType(content_type, type, params) || type != "multipart/form-data") return std::nullopt;
    const std::string* b = params.Find("boundary");
    // 70 characters is the most RFC 2046 allows for a boundary.
    if (!b || b->empty() || b->size() > 70) return std::nullopt;
    return *b;
}

// The delimiter includes the line break in front of the boundary, so that break is never delivered
// as part of the content.
MultipartReader::MultipartReader(std::string boundary, std::string temp_dir, MultipartLimits limits)
    : delimiter_("\r\n--" + boundary), temp_dir_(std::move(temp_dir)), limits_(limits) {
    // The first delimiter may open the body without a preceding line break: pretend there was one.
    buf_ = "\r\n";
}

MultipartReader::~MultipartReader() {
    // A non-empty part_file_.path means a part was cut off midway, since EndPart clears it. Files
    // handed out by Take are no longer in form_ and survive.
    fd_.reset();
    if (!part_file_.path.empty()) ::unlink(part_file_.path.c_str());
    for (const auto& f : form_.files) ::unlink(f.path.c_str());
}

bool MultipartReader::Fail(std::string message) {
    // The first failure is the one reported; later ones leave its message alone.
    if (state_ != State::kFailed) error_ = std::move(message);
    state_ = State::kFailed;
    return false;
}

bool MultipartReader::Feed(std::string_view data) {
    if (state_ == State::kFailed) return false;
    if (state_ == State::kDone) return true;  // epilogue
    buf_.append(data);
    bool ok = Step(false);
    // Consumed bytes are erased only once everything is consumed or more than 64 KiB has piled up,
    // so small chunks do not shift the buffer each time. This has to wait until Step is done,
    // because Step works on views into buf_.
    if (pos_ > 0 && (pos_ >= buf_.size() || pos_ > (64 << 10))) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
    return ok;
}

bool MultipartReader::Finish() {
    if (state_ == State::kFailed) return false;
    // With at_end set, a delimiter whose tail was still undecided is now settled one way or the
    // other.
    if (state_ != State::kDone && !Step(true)) return false;
    if (state_ != State::kDone) return Fail("multipart: body ends before the closing boundary");
    return true;
}

namespace {
enum class Tail { kNeedMore, kClose, kNext, kNotDelimiter };

// What follows "\r\n--boundary": "--" closes the body, optional blanks and a line break open the next part;
// anything else means the bytes were content that merely resembles the delimiter.
Tail DelimiterTail(std::string_view rest, bool at_end, std::size_t& consumed) {
    // With fewer than two bytes, wait only if the one present could begin a valid tail: a lone '-'
    // may become "--", whereas 'x' can already be ruled out.
    if (rest.size() < 2 && !at_end) {
        if (rest.empty() || rest[0] == '-' || rest[0] == '\r' || rest[0] == '\n' || rest[0] == ' ' || rest[0] == '\t')
            return Tail::kNeedMore;
    }
    if (rest.size() >= 2 && rest[0] == '-' && rest[1] == '-') {
        consumed = 2;
        return Tail::kClose;
    }
    std::size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i == rest.size()) return at_end ? Tail::kNotDelimiter : Tail::kNeedMore;
    // A bare line feed is accepted as well as CR LF. For " \r\n" the blank makes i 1 and consumed
    // becomes 3.
    if (rest[i] == '\n') {
        consumed = i + 1;
        return Tail::kNext;
    }
    if (rest[i] == '\r') {
        if (i + 1 == rest.size()) return at_end ? Tail::kNotDelimiter : Tail::kNeedMore;
        if (rest[i + 1] == '\n') {
            consumed = i + 2;
            return Tail::kNext;
        }
    }
    return Tail::kNotDelimiter;
}
}  // namespace

bool MultipartReader::Step(bool at_end) {
    while (true) {
        // Taken afresh on each pass because pos_ moves; the loop goes on until a state lacks
        // input, finishes or fails.
        std::string_view rest(buf_.data() + pos_, buf_.size() - pos_);
        switch (state_) {
            case State::kFailed:
                return false;
            case State::kDone:
                return true;
            case State::kPreamble:
            case State::kBody: {
                bool body = state_ == State::kBody;
                std::size_t p = rest.find(delimiter_);
                if (p == std::string_view::npos) {
                    // Keep a tail that could be the start of a delimiter split across reads.
                    std::size_t keep = delimiter_.size() - 1;
                    if (rest.size() > keep) {
                        // With boundary "abc" the delimiter has 7 bytes, so 6 are held back: of
                        // 100 unread bytes 94 are passed on. In the preamble they are simply
                        // discarded.
                        std::size_t n = rest.size() - keep;
                        if (body && !PartData(rest.substr(0, n))) return false;
                        pos_ += n;
                    }
                    return true;
                }
                std::size_t consumed = 0;
                Tail tail = DelimiterTail(rest.substr(p + delimiter_.size()), at_end, consumed);
                if (tail == Tail::kNeedMore) {
                    // The content before the candidate is delivered now, and pos_ stops at the
                    // candidate itself so the next call examines it again with more bytes behind
                    // it.
                    if (body && !PartData(rest.substr(0, p))) return false;
                    pos_ += p;
                    return true;
                }
                if (tail == Tail::kNotDelimiter) {
                    // Only the first byte of the false match is released as content; the search
                    // resumes at the next one, so a real delimiter starting inside the false match
                    // is still found.
                    if (body && !PartData(rest.substr(0, p + 1))) return false;
                    pos_ += p + 1;
                    continue;
                }
                if (body) {
                    if (!PartData(rest.substr(0, p)) || !EndPart()) return false;
                }
                pos_ += p + delimiter_.size() + consumed;
                state_ = tail == Tail::kClose ? State::kDone : State::kHeaders;
                continue;
            }
            case State::kAfterDelimiter:
                state_ = State::kHeaders;
                continue;
            case State::kHeaders: {
                std::string_view block;
                // The delimiter's own line break is already consumed, so a line break here means
                // the part has no headers. The block stays empty and BeginPart marks the part to
                // be skipped.
                if (rest.size() >= 2 && rest[0] == '\r' && rest[1] == '\n') {
                    pos_ += 2;
                } else {
                    std::size_t p = rest.find("\r\n\r\n");
                    if (p == std::string_view::npos) {
                        if (rest.size() > limits_.max_part_header_bytes)
                            return Fail("multipart: part header too large");
                        return true;
                    }
                    // A block that arrives whole never meets the check above, so its size is
                    // tested here too.
                    if (p > limits_.max_part_header_bytes) return Fail("multipart: part header too large");
                    block = rest.substr(0, p);
                    // Moving pos_ leaves buf_ untouched, so the block view stays valid for
                    // BeginPart.
                    pos_ += p + 4;
                }
                if (!BeginPart(block)) return false;
                state_ = State::kBody;
                continue;
            }
        }
    }
}

bool MultipartReader::BeginPart(std::string_view block) {
    // Skipped parts count toward the limit as well.
    if (++parts_ > limits_.max_parts) return Fail("multipart: too many parts");
    part_is_file_ = false;
    part_skip_ = false;
    part_name_.clear();
    part_value_.clear();
    part_file_ = FormFile{};
    Values headers;
    while (!block.empty()) {
        std::size_t eol = block.find("\r\n");
        std::string_view line = block.substr(0, eol);
        // The last line has no line break after it, because the block was cut before the blank
        // line; npos then ends the loop.
        block = eol == std::string_view::npos ? std::string_view{} : block.substr(eol + 2);
        if (line.empty()) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return Fail("multipart: malformed part header");
        headers.Add(std::string(TrimSpace(line.substr(0, colon))), std::string(TrimSpace(line.substr(colon + 1))));
    }
    std::string disposition;
    Values params;
    std::string cd;
    for (const auto& [k, v] : headers)
        if (EqualsIgnoreCase(k, "Content-Disposition")) {
            cd = v;
            break;
        }
    if (cd.empty() || !ParseMediaType(cd, disposition, params) || disposition != "form-data") {
        // Skipping is not an error: PartData discards the content and EndPart records nothing,
        // while the parts around it are still read.
        part_skip_ = true;  // not a form field
        return true;
    }
    part_name_ = params.Get("name");
    if (part_name_.empty()) {
        part_skip_ = true;
        return true;
    }
    std::string filename = params.Get("filename");
    // An empty filename makes this an ordinary field, held in memory and counted against
    // max_field_bytes.
    if (filename.empty()) return true;
    part_is_file_ = true;
    part_file_.field = part_name_;
    // Only the last path element: clients may send a full local path, and nobody may steer where a file lands.
    part_file_.filename = BaseName(filename);
    part_file_.content_type = "application/octet-stream";
    for (const auto& [k, v] : headers)
        if (EqualsIgnoreCase(k, "Content-Type") && !v.empty()) {
            part_file_.content_type = v;
            break;
        }
    // Moved only now, since the loop above still reads the headers.
    part_file_.headers = std::move(headers);
    std::string templ = (temp_dir_.empty() ? std::string("/tmp") : temp_dir_) + "/upload-XXXXXX";
    // mkostemp creates the file and replaces the X's inside templ, which therefore holds the real
    // path afterwards. O_CLOEXEC keeps the descriptor out of any program this process executes.
    fd_.reset(::mkostemp(templ.data(), O_CLOEXEC));
    if (!fd_) return Fail("multipart: cannot create temporary file: " + std::string(std::strerror(errno)));
    // Set only after creation succeeded, so the destructor never unlinks a path that was not
    // created here.
    part_file_.path = templ;
    return true;
}

bool MultipartReader::PartData(std::string_view data) {
    if (data.empty() || part_skip_) return true;
    if (part_is_file_) {
        if (!fswrite::WriteAll(fd_.get(), data))
            return Fail("multipart: cannot write temporary file: " + std::string(std::strerror(errno)));
        part_file_.size += data.size();
        return true;
    }
    // The sum runs across all plain fields, as BeginPart does not reset it, and it is checked
    // before the append so that memory stays within the limit.
    field_bytes_ += data.size();
    if (field_bytes_ > limits_.max_field_bytes) return Fail("multipart: message too large");
    part_value_.append(data);
    return true;
}

bool MultipartReader::EndPart() {
    if (part_skip_) return true;
    if (part_is_file_) {
        fd_.reset();
        form_.files.push_back(std::move(part_file_));
        // A moved-from string has no guaranteed content. The reset ensures an empty path, so the
        // destructor does not unlink a file that now belongs to form_ or to the caller.
        part_file_ = FormFile{};
    } else {
        form_.fields.Add(std::move(part_name_), std::move(part_value_));
    }
    return true;
}

MultipartForm MultipartReader::Take() {
    MultipartForm out = std::move(form_);
    // Leaves no file entries behind, which is what passes ownership of the temporary files to the
    // caller.
    form_ = MultipartForm{};
    return out;
}

}  // namespace http
