// The buttons a role may use on one of its menus.
import request from '@/utils/request.js';

export const getAuthorityBtn = (data) => request({ url: '/authorityBtn/getAuthorityBtn', method: 'post', data });
export const setAuthorityBtn = (data) => request({ url: '/authorityBtn/setAuthorityBtn', method: 'post', data });
// Answers success only while no role holds the button; it deletes nothing itself.
export const canRemoveAuthorityBtn = (params) =>
  request({ url: '/authorityBtn/canRemoveAuthorityBtn', method: 'post', params });
