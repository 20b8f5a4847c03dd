#pragma once
// DictionaryService and DictionaryDetailService: dictionaries and their label/value details in the primary database.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/system/request/sys_dictionary.h"
#include "model/system/sys_dictionary.h"
#include "service/page.h"
#include "utils/result.h"

namespace runtime {
class Facilities;
}

namespace service::system {

class DictionaryService {
public:
    explicit DictionaryService(const runtime::Facilities& env)
        : env_(env) {}

    // Refused ("存在相同的type，不允许创建") while a live dictionary has the type; details in the body are stored too.
    utils::Result<void> CreateSysDictionary(model::system::SysDictionary& dictionary);
    // The dictionary and its details, soft-deleted; refused ("请不要搞事") when it does not exist.
    utils::Result<void> DeleteSysDictionary(const model::system::SysDictionary& dictionary);
    // Writes name, type, status and desc (empty and null values included) to the stored row.
    utils::Result<void> UpdateSysDictionary(const model::system::SysDictionary& dictionary);
    // The first live dictionary with the type or the id and the status (enabled when not given), with its
    // enabled details by ascending sort.
    utils::Result<model::system::SysDictionary> GetSysDictionary(const std::string& type, std::uint64_t id,
                                                                 std::optional<bool> status);
    utils::Result<service::Page<model::system::SysDictionary>> GetSysDictionaryInfoList(
        const model::system::request::SysDictionarySearch& search);

private:
    const runtime::Facilities& env_;
};

class DictionaryDetailService {
public:
    explicit DictionaryDetailService(const runtime::Facilities& env)
        : env_(env) {}

    utils::Result<void> CreateSysDictionaryDetail(model::system::SysDictionaryDetail& detail);
    utils::Result<void> DeleteSysDictionaryDetail(const model::system::SysDictionaryDetail& detail);
    // Saves the whole row (a body without an id inserts one).
    utils::Result<void> UpdateSysDictionaryDetail(model::system::SysDictionaryDetail& detail);
    utils::Result<model::system::SysDictionaryDetail> GetSysDictionaryDetail(std::uint64_t id);
    utils::Result<service::Page<model::system::SysDictionaryDetail>> GetSysDictionaryDetailInfoList(
        const model::system::request::SysDictionaryDetailSearch& search);

private:
    const runtime::Facilities& env_;
};

}  // namespace service::system
