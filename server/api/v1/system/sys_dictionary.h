/*
 * Declares the handlers for dictionaries and for their details as two separate classes, each tied
 * to one service. Neither owns its environment or service: both are kept as references, so they
 * must outlive the handler object.
 */
#pragma once
// DictionaryApi and DictionaryDetailApi: dictionaries and their details.
#include "api/v1/answers.h"

namespace http {
// Forward declarations are enough for types used here only by reference; Answers is held by value
// and needs its full header.
class Context;
}
namespace runtime {
class Facilities;
}
namespace service::system {
class DictionaryDetailService;
class DictionaryService;
}  // namespace service::system

namespace v1::system {

class DictionaryApi {
public:
    // answers_ is built from the parameter env, so it doesn't depend on env_ being initialised
    // first.
    DictionaryApi(const runtime::Facilities& env, service::system::DictionaryService& dictionaries)
        : env_(env), answers_(env), dictionaries_(dictionaries) {}

    void CreateSysDictionary(http::Context& c);   // POST /sysDictionary/createSysDictionary
    void DeleteSysDictionary(http::Context& c);   // DELETE /sysDictionary/deleteSysDictionary
    void UpdateSysDictionary(http::Context& c);   // PUT /sysDictionary/updateSysDictionary
    void FindSysDictionary(http::Context& c);     // GET /sysDictionary/findSysDictionary
    void GetSysDictionaryList(http::Context& c);  // GET /sysDictionary/getSysDictionaryList

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::DictionaryService& dictionaries_;
};

class DictionaryDetailApi {
public:
    // The same lifetime rule holds: env and details must outlive this object.
    DictionaryDetailApi(const runtime::Facilities& env, service::system::DictionaryDetailService& details)
        : env_(env), answers_(env), details_(details) {}

    void CreateSysDictionaryDetail(http::Context& c);
    void DeleteSysDictionaryDetail(http::Context& c);
    void UpdateSysDictionaryDetail(http::Context& c);
    void FindSysDictionaryDetail(http::Context& c);
    void GetSysDictionaryDetailList(http::Context& c);

private:
    const runtime::Facilities& env_;
    Answers answers_;
    service::system::DictionaryDetailService& details_;
};

}  // namespace v1::system
