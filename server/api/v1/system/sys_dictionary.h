#pragma once
// DictionaryApi and DictionaryDetailApi: dictionaries and their details.
namespace http {
class Context;
}

namespace v1::system {

struct DictionaryApi {
    static void CreateSysDictionary(http::Context& c);   // POST /sysDictionary/createSysDictionary
    static void DeleteSysDictionary(http::Context& c);   // DELETE /sysDictionary/deleteSysDictionary
    static void UpdateSysDictionary(http::Context& c);   // PUT /sysDictionary/updateSysDictionary
    static void FindSysDictionary(http::Context& c);     // GET /sysDictionary/findSysDictionary
    static void GetSysDictionaryList(http::Context& c);  // GET /sysDictionary/getSysDictionaryList
};

struct DictionaryDetailApi {
    static void CreateSysDictionaryDetail(http::Context& c);
    static void DeleteSysDictionaryDetail(http::Context& c);
    static void UpdateSysDictionaryDetail(http::Context& c);
    static void FindSysDictionaryDetail(http::Context& c);
    static void GetSysDictionaryDetailList(http::Context& c);
};

}  // namespace v1::system
