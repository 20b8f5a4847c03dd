import request from '@/utils/request.js';

// Sign-in
export const captcha = () => request({ url: '/base/captcha', method: 'post' });
export const login = (data) => request({ url: '/base/login', method: 'post', data });

// The signed-in user
export const getUserInfo = () => request({ url: '/user/getUserInfo', method: 'get' });
export const changePassword = (data) => request({ url: '/user/changePassword', method: 'post', data });
export const setSelfInfo = (data) => request({ url: '/user/setSelfInfo', method: 'put', data });
export const setUserAuthority = (data) => request({ url: '/user/setUserAuthority', method: 'post', data });

// Sign-out: the token goes on the server's blacklist.
export const jsonInBlacklist = () => request({ url: '/jwt/jsonInBlacklist', method: 'post' });
