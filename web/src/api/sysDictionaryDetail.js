// The label/value pairs of one dictionary.
import request from '@/utils/request.js';

export const getSysDictionaryDetailList = (params) =>
  request({ url: '/sysDictionaryDetail/getSysDictionaryDetailList', method: 'get', params });
export const findSysDictionaryDetail = (params) =>
  request({ url: '/sysDictionaryDetail/findSysDictionaryDetail', method: 'get', params });
export const createSysDictionaryDetail = (data) =>
  request({ url: '/sysDictionaryDetail/createSysDictionaryDetail', method: 'post', data });
export const updateSysDictionaryDetail = (data) =>
  request({ url: '/sysDictionaryDetail/updateSysDictionaryDetail', method: 'put', data });
export const deleteSysDictionaryDetail = (data) =>
  request({ url: '/sysDictionaryDetail/deleteSysDictionaryDetail', method: 'delete', data });
