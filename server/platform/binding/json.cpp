/*
 * Converts between described records and JSON, driven by the slots in RecordInfo::json. Each slot
 * names a key, a member and the way to the object holding it, so encoding walks the slots while
 * decoding walks the keys of the input and finds the slot for each. Fields, embedded records and
 * relations are handled by kind, and the latter two lead back into the same functions for their
 * own descriptions. Decoding writes straight into the target object, so members set before a
 * DecodeError keep their new values.
 */
#include "platform/binding/json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/record/timefmt.h"
#include "platform/text/text.h"

namespace binding {

// This module reads record descriptions throughout.
using namespace record;

namespace {

using ojson = nlohmann::ordered_json;

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64(std::string_view in) {
    std::string out;
    // Output is four characters for each group of three bytes, rounded up: 4 bytes give (4 + 2) /
    // 3 * 4 = 8.
    out.reserve((in.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // Three bytes form a 24-bit number that is cut into four 6-bit indexes. The casts to
        // unsigned char keep bytes above 127 from being sign-extended into the other bits.
        const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                           static_cast<unsigned char>(in[i + 2]);
        out.push_back(kB64[(v >> 18) & 63]);
        out.push_back(kB64[(v >> 12) & 63]);
        out.push_back(kB64[(v >> 6) & 63]);
        out.push_back(kB64[v & 63]);
    }
    // One or two bytes are left. Missing bytes count as zero bits and '=' fills the group: "M"
    // (77) gives indexes 19 and 16, hence "TQ==".
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out.push_back(kB64[(v >> 18) & 63]);
        out.push_back(kB64[(v >> 12) & 63]);
        out.push_back(i + 1 < in.size() ? kB64[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Strict inverse of Base64: the length must be a multiple of four, and characters outside the
// alphabet, line breaks included, give nullopt. Empty input decodes to an empty string.
std::optional<std::string> Unbase64(std::string_view in) {
    if (in.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(in.size() / 4 * 3);
    auto dec = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    for (std::size_t i = 0; i < in.size(); i += 4) {
        const bool last = i + 4 == in.size();
        // Padding is recognised only in the last group. An '=' anywhere earlier reaches dec, which
        // returns -1 and fails the decode.
        const int pad = last ? (in[i + 3] == '=') + (in[i + 2] == '=') : 0;
        int v[4];
        for (int k = 0; k < 4 - pad; ++k) {
            v[k] = dec(in[i + k]);
            if (v[k] < 0) return std::nullopt;
        }
        if (pad == 2 && in[i + 2] != '=') return std::nullopt;
        // Padded places are never filled in v, so they must be replaced by 0 here rather than
        // read. For "TQ==" n is 19 << 18 | 16 << 12, whose top byte is 77, "M".
        const unsigned n = (v[0] << 18) | (v[1] << 12) | ((pad < 2 ? v[2] : 0) << 6) | (pad < 1 ? v[3] : 0);
        out.push_back(static_cast<char>((n >> 16) & 255));
        if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 255));
        if (pad < 1) out.push_back(static_cast<char>(n & 255));
    }
    return out;
}

// Picks the JSON form by the alternative held in v, with f consulted only to tell plain strings
// from Json fields. An unset value becomes null, bytes become base64 and times RFC 3339 text.
ojson EncodeValue(const FieldInfo& f, Value&& v) {
    return std::visit(
        [&](auto&& x) -> ojson {
            using X = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<X, std::monostate>)
                return nullptr;
            else if constexpr (std::is_same_v<X, bool> || std::is_same_v<X, std::int64_t> ||
                               std::is_same_v<X, std::uint64_t> || std::is_same_v<X, double>)
                return x;
            else if constexpr (std::is_same_v<X, std::string>) {
                // A Json field hands over its value as JSON text, which is parsed so that it nests
                // as real JSON instead of a quoted string. Empty text becomes null, and text that
                // does not parse is sent as a plain string.
                if (f.kind != Kind::Json) return std::move(x);
                if (x.empty()) return nullptr;
                ojson parsed = ojson::parse(x, nullptr, false);
                if (parsed.is_discarded()) return std::move(x);
                return parsed;
            } else if constexpr (std::is_same_v<X, Bytes>)
                return Base64(x.data);
            else
                return record::FormatRfc3339(x);
        },
        std::move(v));
}

// Declared ahead because EncodeMember and EncodeInto call each other.
void EncodeInto(const RecordInfo& info, const void* obj, ojson& out);

ojson EncodeMember(const RecordInfo& owner, const Member& m, const void* obj) {
    switch (m.type) {
        case Member::Field: {
            const FieldInfo& f = owner.fields[m.index];
            return EncodeValue(f, f.get(obj));
        }
        case Member::Embed: {
            const EmbedInfo& e = owner.embeds[m.index];
            // An embedded record reached as a member of its own becomes a nested object under its
            // key.
            ojson sub = ojson::object();
            EncodeInto(*e.info, e.path(obj), sub);
            return sub;
        }
        case Member::Relation: {
            const RelationInfo& r = owner.relations[m.index];
            // Checked before at(), so an absent relation becomes null and its target is not
            // touched.
            if (!r.present(obj)) return nullptr;
            const RecordInfo& target = r.target();
            // A single relation is read as element 0; a list relation becomes an array, which may
            // be empty.
            if (!r.list) return EncodeJson(target, r.at(obj, 0));
            ojson arr = ojson::array();
            const std::size_t n = r.size(obj);
            for (std::size_t i = 0; i < n; ++i) arr.push_back(EncodeJson(target, r.at(obj, i)));
            return arr;
        }
    }
    return nullptr;
}

void EncodeInto(const RecordInfo& info, const void* obj, ojson& out) {
    for (const JsonSlot& s : info.json) {
        // A slot may stand for a member of another record, its owner. The member's index then
        // refers to the owner's tables and path(obj) leads to the matching object, so the two must
        // be used together. Keys come out in slot order, as ordered_json keeps insertion order.
        out[s.key] = EncodeMember(s.owner ? *s.owner : info, s.member, s.path(obj));
    }
}

// Type name for error messages, chosen by kind and width: an Int of 32 bits reads "int32".
const char* KindName(const FieldInfo& f) {
    switch (f.kind) {
        case Kind::Bool:
            return "bool";
        case Kind::Int:
            return f.bits == 64 ? "int64" : f.bits == 32 ? "int32" : f.bits == 16 ? "int16" : "int8";
        case Kind::Uint:
            return f.bits == 64 ? "uint64" : f.bits == 32 ? "uint32" : f.bits == 16 ? "uint16" : "uint8";
        case Kind::Float:
            return f.bits == 32 ? "float32" : "float64";
        case Kind::String:
            return "string";
        case Kind::Bytes:
            return "[]byte";
        case Kind::Time:
            return "time";
        case Kind::Json:
            return "list";
    }
    return "value";
}

template <class J>
std::string JsonTypeText(const J& v) {
    if (v.is_string()) return "string";
    if (v.is_boolean()) return "bool";
    // The number itself is included, so that a range error shows which value did not fit.
    if (v.is_number()) return "number " + v.dump();
    if (v.is_array()) return "array";
    if (v.is_object()) return "object";
    return "null";
}

// For the number 300 in an 8-bit Int field "n" of record "R" the message reads "json: cannot
// unmarshal number 300 into field R.n of type int8".
template <class J>
[[noreturn]] void TypeError(const RecordInfo& info, std::string_view key, const J& v, const char* type) {
    throw DecodeError("json: cannot unmarshal " + JsonTypeText(v) + " into field " +
                      (info.record_name.empty() ? std::string() : info.record_name + ".") + std::string(key) +
                      " of type " + type);
}

// Checks the JSON type and range before calling the setter, so a rejected value leaves the field
// unchanged for the scalar kinds. A template because the input may be json or ordered_json.
template <class J>
void DecodeField(const RecordInfo& info, const FieldInfo& f, std::string_view key, const J& v, void* obj) {
    if (v.is_null()) {
        // Null clears an optional field and leaves any other field as it was.
        if (f.optional) f.set(obj, Value{});
        return;
    }
    // Ends in a throw, so the code after each fail() can rely on the check having passed.
    auto fail = [&]() { TypeError(info, key, v, KindName(f)); };
    switch (f.kind) {
        case Kind::Bool:
            if (!v.is_boolean()) fail();
            f.set(obj, v.template get<bool>());
            return;
        case Kind::Int: {
            // True for signed and unsigned integers but not for 1.0, which the parser stores as a
            // floating-point number.
            if (!v.is_number_integer()) fail();
            // Above INT64_MAX the conversion to int64 would wrap to a negative number, so this
            // test has to come first.
            if (v.is_number_unsigned() && v.template get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
                fail();
            const std::int64_t x = v.template get<std::int64_t>();
            if (f.bits < 64) {
                // With 16 bits lim is 32768, so -32768 to 32767 pass. At 64 bits this shift would
                // yield no usable limit, hence the width test.
                const std::int64_t lim = std::int64_t{1} << (f.bits - 1);
                if (x < -lim || x >= lim) fail();
            }
            f.set(obj, x);
            return;
        }
        case Kind::Uint: {
            // The parser stores non-negative integers as unsigned, but a value built in code may
            // be signed, so the sign is tested rather than the storage type alone.
            if (!v.is_number_integer() || (!v.is_number_unsigned() && v.template get<std::int64_t>() < 0)) fail();
            const std::uint64_t x = v.template get<std::uint64_t>();
            if (f.bits < 64 && x >= (std::uint64_t{1} << f.bits)) fail();
            f.set(obj, x);
            return;
        }
        case Kind::Float:
            // Whole numbers are accepted too: 3 is stored as 3.0.
            if (!v.is_number()) fail();
            f.set(obj, v.template get<double>());
            return;
        case Kind::String:
            if (!v.is_string()) fail();
            f.set(obj, v.template get<std::string>());
            return;
        case Kind::Bytes: {
            if (!v.is_string()) fail();
            auto raw = Unbase64(v.template get_ref<const std::string&>());
            if (!raw) throw DecodeError("illegal base64 data in field " + std::string(key));
            f.set(obj, Bytes{std::move(*raw)});
            return;
        }
        case Kind::Time: {
            if (!v.is_string()) fail();
            const auto& s = v.template get_ref<const std::string&>();
            auto t = record::ParseRfc3339(s);
            if (!t) throw DecodeError("parsing time \"" + s + "\" as RFC 3339 in field " + std::string(key));
            f.set(obj, *t);
            return;
        }
        case Kind::Json:
            try {
                // The setter takes JSON text and does its own checking of the elements; whatever
                // it throws is reported as a type mismatch of the whole value.
                f.set(obj, v.dump());
            } catch (const std::exception&) {
                TypeError(info, key, v, KindName(f));
            }
            return;
    }
}

template <class J>
void DecodeInto(const RecordInfo& info, const J& j, void* obj);

template <class J>
void DecodeMember(const RecordInfo& owner, const Member& m, std::string_view key, const J& v, void* obj) {
    switch (m.type) {
        case Member::Field:
            DecodeField(owner, owner.fields[m.index], key, v, obj);
            return;
        case Member::Embed: {
            // Null leaves an embedded record untouched, whereas it resets a relation below.
            if (v.is_null()) return;
            const EmbedInfo& e = owner.embeds[m.index];
            if (!v.is_object()) TypeError(owner, key, v, "object");
            DecodeInto(*e.info, v, e.path(obj));
            return;
        }
        case Member::Relation: {
            const RelationInfo& r = owner.relations[m.index];
            if (v.is_null()) {
                r.reset(obj);
                return;
            }
            const RecordInfo& target = r.target();
            if (!r.list) {
                if (!v.is_object()) TypeError(owner, key, v, "object");
                DecodeInto(target, v, r.emplace(obj));
                return;
            }
            if (!v.is_array()) TypeError(owner, key, v, "array");
            // The old elements are dropped only once the value is known to be an array, so the new
            // list replaces the old one rather than adding to it.
            r.clear(obj);
            for (const auto& e : v) {
                void* item = r.emplace(obj);
                // The item is already in the list, so a null element keeps its place with the
                // state emplace gave it.
                if (e.is_null()) continue;
                if (!e.is_object()) TypeError(owner, key, e, "object");
                DecodeInto(target, e, item);
            }
            return;
        }
    }
}

// Looks for the exact key first and falls back to a comparison in lower case, so "ID" finds a slot
// "id". Two passes are needed: with slots "id" and "ID", an exact match must win whatever their
// order. Among slots with the same folded key the first is taken.
const JsonSlot* FindSlot(const RecordInfo& info, std::string_view key) {
    for (const auto& s : info.json)
        if (s.key == key) return &s;
    const std::string folded = text::AsciiLower(key);
    for (const auto& s : info.json)
        if (s.folded == folded) return &s;
    return nullptr;
}

template <class J>
void DecodeInto(const RecordInfo& info, const J& j, void* obj) {
    if (!j.is_object())
        throw DecodeError("json: cannot unmarshal " + JsonTypeText(j) + " into record " +
                          (info.record_name.empty() ? std::string("value") : info.record_name));
    // Keys without a slot are skipped, and slots without a key in the input keep their present
    // value. If two keys of different case lead to one slot, the later one visited is applied
    // last.
    for (auto it = j.begin(); it != j.end(); ++it) {
        const JsonSlot* s = FindSlot(info, it.key());
        if (!s) continue;
        // As in encoding, the member index belongs to the owner's tables, and path(obj) gives the
        // object to write to.
        DecodeMember(s->owner ? *s->owner : info, s->member, it.key(), it.value(), s->path(obj));
    }
}

}  // namespace

nlohmann::ordered_json EncodeJson(const RecordInfo& info, const void* obj) {
    ojson out = ojson::object();
    EncodeInto(info, obj, out);
    return out;
}

// Keeps the order of objs; an empty vector gives [] rather than null.
nlohmann::ordered_json EncodeJsonList(const RecordInfo& info, const std::vector<const void*>& objs) {
    ojson arr = ojson::array();
    for (const void* o : objs) arr.push_back(EncodeJson(info, o));
    return arr;
}

// json and ordered_json are distinct types, so each gets an overload over the same template, with
// no conversion between them.
void DecodeJson(const RecordInfo& info, const nlohmann::ordered_json& j, void* obj) { DecodeInto(info, j, obj); }
void DecodeJson(const RecordInfo& info, const nlohmann::json& j, void* obj) { DecodeInto(info, j, obj); }

std::string EncodeJsonText(const RecordInfo& info, const void* obj) { return EncodeJson(info, obj).dump(); }

// Turns parser exceptions into DecodeError, so bad syntax and mismatched types reach the caller as
// one error type. The whole text is parsed before obj is touched, so a syntax error changes
// nothing in it.
void DecodeJsonText(const RecordInfo& info, std::string_view text, void* obj) {
    ojson j;
    try {
        // parse_error derives from json::exception, so its handler has to stand first for the byte
        // position to be reported.
        j = ojson::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        throw DecodeError("the text is not valid JSON (at byte " + std::to_string(e.byte) + ")");
    } catch (const nlohmann::json::exception&) {
        throw DecodeError("the text is not valid JSON");
    }
    DecodeInto(info, j, obj);
}

}  // namespace binding
