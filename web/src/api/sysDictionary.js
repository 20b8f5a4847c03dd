// Dictionaries: named lists of label/value pairs.
import request from '@/utils/request.js';

export const getSysDictionaryList = (params) =>
  request({ url: '/sysDictionary/getSysDictionaryList', method: 'get', params });
export const findSysDictionary = (params) => request({ url: '/sysDictionary/findSysDictionary', method: 'get', params });
export const createSysDictionary = (data) =>
  request({ url: '/sysDictionary/createSysDictionary', method: 'post', data });
export const updateSysDictionary = (data) => request({ url: '/sysDictionary/updateSysDictionary', method: 'put', data });
export const deleteSysDictionary = (data) =>
  request({ url: '/sysDictionary/deleteSysDictionary', method: 'delete', data });
