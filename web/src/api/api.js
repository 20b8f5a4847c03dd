// The API registry: the (path, method) pairs a role's access rules are picked from.
import request from '@/utils/request.js';

export const getApiList = (data) => request({ url: '/api/getApiList', method: 'post', data });
export const getAllApis = () => request({ url: '/api/getAllApis', method: 'post' });
export const getApiById = (data) => request({ url: '/api/getApiById', method: 'post', data });
export const createApi = (data) => request({ url: '/api/createApi', method: 'post', data });
export const updateApi = (data) => request({ url: '/api/updateApi', method: 'post', data });
export const deleteApi = (data) => request({ url: '/api/deleteApi', method: 'post', data });
export const deleteApisByIds = (data) => request({ url: '/api/deleteApisByIds', method: 'delete', data });
