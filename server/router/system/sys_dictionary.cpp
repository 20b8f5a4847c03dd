/*
 * Mounts three sets of routes on the private group, one per router: dictionaries, their detail
 * entries and the operation records. The first two split their routes between an audited group for
 * writes and a plain group for reads, while the records use a plain group alone. The three entry
 * points share no state and can be called in any order.
 */
#include "router/system/sys_dictionary.h"

#include "api/v1/system/enter.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"
#include "router/handle.h"

namespace router::system {

void DictionaryRouter::InitSysDictionaryRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    // The two groups differ in the audit step and not in the URL:
    // /sysDictionary/createSysDictionary and /sysDictionary/findSysDictionary come from different
    // groups.
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/sysDictionary");
    http::RouterGroup plain = private_group.Group("/sysDictionary");
    audited.POST("/createSysDictionary", Handle(apis.dictionary_api, &v1::system::DictionaryApi::CreateSysDictionary));
    audited.DELETE("/deleteSysDictionary", Handle(apis.dictionary_api, &v1::system::DictionaryApi::DeleteSysDictionary));
    audited.PUT("/updateSysDictionary", Handle(apis.dictionary_api, &v1::system::DictionaryApi::UpdateSysDictionary));
    plain.GET("/findSysDictionary", Handle(apis.dictionary_api, &v1::system::DictionaryApi::FindSysDictionary));
    plain.GET("/getSysDictionaryList", Handle(apis.dictionary_api, &v1::system::DictionaryApi::GetSysDictionaryList));
}

// Follows the dictionary routes above in methods and grouping, but has its own prefix and handler
// object, so a change to one set does not reach the other.
void DictionaryDetailRouter::InitSysDictionaryDetailRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/sysDictionaryDetail");
    http::RouterGroup plain = private_group.Group("/sysDictionaryDetail");
    audited.POST("/createSysDictionaryDetail", Handle(apis.dictionary_detail_api, &v1::system::DictionaryDetailApi::CreateSysDictionaryDetail));
    audited.DELETE("/deleteSysDictionaryDetail", Handle(apis.dictionary_detail_api, &v1::system::DictionaryDetailApi::DeleteSysDictionaryDetail));
    audited.PUT("/updateSysDictionaryDetail", Handle(apis.dictionary_detail_api, &v1::system::DictionaryDetailApi::UpdateSysDictionaryDetail));
    plain.GET("/findSysDictionaryDetail", Handle(apis.dictionary_detail_api, &v1::system::DictionaryDetailApi::FindSysDictionaryDetail));
    plain.GET("/getSysDictionaryDetailList", Handle(apis.dictionary_detail_api, &v1::system::DictionaryDetailApi::GetSysDictionaryDetailList));
}

// The single group also carries the create and delete routes, so none of the five passes the audit
// step.
void OperationRecordRouter::InitSysOperationRecordRouter(http::RouterGroup& private_group, v1::system::ApiGroup& apis) {
    // Not audited: browsing the trail would otherwise grow it.
    http::RouterGroup plain = private_group.Group("/sysOperationRecord");
    plain.POST("/createSysOperationRecord", Handle(apis.operation_record_api, &v1::system::OperationRecordApi::CreateSysOperationRecord));
    plain.DELETE("/deleteSysOperationRecord", Handle(apis.operation_record_api, &v1::system::OperationRecordApi::DeleteSysOperationRecord));
    // The bulk delete has its own path because the single delete above already uses the DELETE
    // method on its own name.
    plain.DELETE("/deleteSysOperationRecordByIds", Handle(apis.operation_record_api, &v1::system::OperationRecordApi::DeleteSysOperationRecordByIds));
    plain.GET("/findSysOperationRecord", Handle(apis.operation_record_api, &v1::system::OperationRecordApi::FindSysOperationRecord));
    plain.GET("/getSysOperationRecordList", Handle(apis.operation_record_api, &v1::system::OperationRecordApi::GetSysOperationRecordList));
}

}  // namespace router::system
