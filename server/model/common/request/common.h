#pragma once
// Request records shared by many endpoints, with their JSON decoding and query/form binding.
//
// JSON decoding looks a field up by its exact JSON key and otherwise by the key ignoring letter case; unknown keys
// are ignored and null leaves a field as it was. Query/form binding uses the same names, exactly; an empty value
// reads as zero and an absent one leaves the field as it was. Every function returns "" on success or the error
// text, and on error the record may be partly filled.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace http {
class Context;
class Values;
}  // namespace http
namespace record {
template <class T>
class Schema;
}  // namespace record

namespace common::request {

// Paging request: pageSize rows from row pageSize × (page − 1).
struct PageInfo {
    int page = 0;         // page: 1-based page number
    int page_size = 0;    // pageSize: rows per page
    std::string keyword;  // keyword: free-text filter

    // Declared as Page, PageSize and Keyword (the names validation rules use).
    static void Describe(record::Schema<PageInfo>& s);

    // Rows to read; none when pageSize is zero or less (all rows).
    std::optional<std::int64_t> Limit() const;
    // Rows to skip; none when pageSize × (page − 1) is zero or less.
    std::optional<std::int64_t> Offset() const;
};

struct GetById {
    std::int64_t id = 0;  // id

    // Declared as ID (the name validation rules use).
    static void Describe(record::Schema<GetById>& s);

    // The id as the unsigned key of record lookups.
    std::uint64_t Uint() const { return static_cast<std::uint64_t>(id); }
};

struct IdsReq {
    std::vector<std::int64_t> ids;  // ids
};

struct GetAuthorityId {
    std::uint64_t authority_id = 0;  // authorityId: a role id

    // Declared as AuthorityId (the name validation rules use).
    static void Describe(record::Schema<GetAuthorityId>& s);
};

std::string Decode(const nlohmann::ordered_json& j, PageInfo& out);
std::string Decode(const nlohmann::ordered_json& j, GetById& out);
std::string Decode(const nlohmann::ordered_json& j, IdsReq& out);
std::string Decode(const nlohmann::ordered_json& j, GetAuthorityId& out);

void to_json(nlohmann::ordered_json& j, const PageInfo& r);
void to_json(nlohmann::ordered_json& j, const GetById& r);
void to_json(nlohmann::ordered_json& j, const IdsReq& r);
void to_json(nlohmann::ordered_json& j, const GetAuthorityId& r);

std::string Bind(const http::Values& values, PageInfo& out);
std::string Bind(const http::Values& values, GetById& out);
std::string Bind(const http::Values& values, IdsReq& out);
std::string Bind(const http::Values& values, GetAuthorityId& out);

// The request body parsed as JSON and decoded ("EOF" for an empty body).
template <class T>
std::string BindJSON(const http::Context& c, T& out);
// The query parameters bound by name.
template <class T>
std::string BindQuery(const http::Context& c, T& out);

extern template std::string BindJSON(const http::Context&, PageInfo&);
extern template std::string BindJSON(const http::Context&, GetById&);
extern template std::string BindJSON(const http::Context&, IdsReq&);
extern template std::string BindJSON(const http::Context&, GetAuthorityId&);
extern template std::string BindQuery(const http::Context&, PageInfo&);
extern template std::string BindQuery(const http::Context&, GetById&);
extern template std::string BindQuery(const http::Context&, IdsReq&);
extern template std::string BindQuery(const http::Context&, GetAuthorityId&);

}  // namespace common::request
