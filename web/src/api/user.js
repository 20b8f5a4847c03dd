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

// Console user administration.
export const getUserList = (data) => request({ url: '/user/getUserList', method: 'post', data });
export const register = (data) => request({ url: '/user/admin_register', method: 'post', data });
export const setUserInfo = (data) => request({ url: '/user/setUserInfo', method: 'put', data });
export const setUserAuthorities = (data) => request({ url: '/user/setUserAuthorities', method: 'post', data });
export const resetPassword = (data) => request({ url: '/user/resetPassword', method: 'post', data });
export const deleteUser = (data) => request({ url: '/user/deleteUser', method: 'delete', data });
