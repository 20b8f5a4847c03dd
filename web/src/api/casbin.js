// A role's access rules: the (path, method) pairs it may call.
import request from '@/utils/request.js';

export const getPolicyPathByAuthorityId = (data) =>
  request({ url: '/casbin/getPolicyPathByAuthorityId', method: 'post', data });
// Replaces all of the role's rules with the list sent.
export const updateCasbin = (data) => request({ url: '/casbin/updateCasbin', method: 'post', data });
