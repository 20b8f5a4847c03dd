#include "router/system/sys_dictionary.h"

#include "api/v1/system/sys_dictionary.h"
#include "api/v1/system/sys_operation_record.h"
#include "middleware/groups.h"
#include "platform/http/engine.h"

namespace router::system {

void DictionaryRouter::InitSysDictionaryRouter(http::RouterGroup& private_group) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/sysDictionary");
    http::RouterGroup plain = private_group.Group("/sysDictionary");
    using v1::system::DictionaryApi;
    audited.POST("/createSysDictionary", DictionaryApi::CreateSysDictionary);
    audited.DELETE("/deleteSysDictionary", DictionaryApi::DeleteSysDictionary);
    audited.PUT("/updateSysDictionary", DictionaryApi::UpdateSysDictionary);
    plain.GET("/findSysDictionary", DictionaryApi::FindSysDictionary);
    plain.GET("/getSysDictionaryList", DictionaryApi::GetSysDictionaryList);
}

void DictionaryDetailRouter::InitSysDictionaryDetailRouter(http::RouterGroup& private_group) {
    http::RouterGroup audited = middleware::AuditedGroup(private_group, "/sysDictionaryDetail");
    http::RouterGroup plain = private_group.Group("/sysDictionaryDetail");
    using v1::system::DictionaryDetailApi;
    audited.POST("/createSysDictionaryDetail", DictionaryDetailApi::CreateSysDictionaryDetail);
    audited.DELETE("/deleteSysDictionaryDetail", DictionaryDetailApi::DeleteSysDictionaryDetail);
    audited.PUT("/updateSysDictionaryDetail", DictionaryDetailApi::UpdateSysDictionaryDetail);
    plain.GET("/findSysDictionaryDetail", DictionaryDetailApi::FindSysDictionaryDetail);
    plain.GET("/getSysDictionaryDetailList", DictionaryDetailApi::GetSysDictionaryDetailList);
}

void OperationRecordRouter::InitSysOperationRecordRouter(http::RouterGroup& private_group) {
    // Not audited: browsing the trail would otherwise grow it.
    http::RouterGroup plain = private_group.Group("/sysOperationRecord");
    using v1::system::OperationRecordApi;
    plain.POST("/createSysOperationRecord", OperationRecordApi::CreateSysOperationRecord);
    plain.DELETE("/deleteSysOperationRecord", OperationRecordApi::DeleteSysOperationRecord);
    plain.DELETE("/deleteSysOperationRecordByIds", OperationRecordApi::DeleteSysOperationRecordByIds);
    plain.GET("/findSysOperationRecord", OperationRecordApi::FindSysOperationRecord);
    plain.GET("/getSysOperationRecordList", OperationRecordApi::GetSysOperationRecordList);
}

}  // namespace router::system
