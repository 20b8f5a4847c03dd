// The operation record: the audit trail of changing requests.
import request from '@/utils/request.js';

export const getSysOperationRecordList = (params) =>
  request({ url: '/sysOperationRecord/getSysOperationRecordList', method: 'get', params });
export const findSysOperationRecord = (params) =>
  request({ url: '/sysOperationRecord/findSysOperationRecord', method: 'get', params });
export const deleteSysOperationRecord = (data) =>
  request({ url: '/sysOperationRecord/deleteSysOperationRecord', method: 'delete', data });
export const deleteSysOperationRecordByIds = (data) =>
  request({ url: '/sysOperationRecord/deleteSysOperationRecordByIds', method: 'delete', data });
