// Roles: the tree, its changes and the roles whose data a role may see.
import request from '@/utils/request.js';

export const getAuthorityList = (data) => request({ url: '/authority/getAuthorityList', method: 'post', data });
export const createAuthority = (data) => request({ url: '/authority/createAuthority', method: 'post', data });
export const copyAuthority = (data) => request({ url: '/authority/copyAuthority', method: 'post', data });
export const updateAuthority = (data) => request({ url: '/authority/updateAuthority', method: 'put', data });
export const deleteAuthority = (data) => request({ url: '/authority/deleteAuthority', method: 'post', data });
export const setDataAuthority = (data) => request({ url: '/authority/setDataAuthority', method: 'post', data });
