import request from '@/utils/request.js';

// The menu tree of the caller's current role, with the buttons the role holds on each menu.
export const getMenu = () => request({ url: '/menu/getMenu', method: 'post' });

// Base menus and the menus granted to a role.
export const getMenuList = (data) => request({ url: '/menu/getMenuList', method: 'post', data });
export const getBaseMenuTree = () => request({ url: '/menu/getBaseMenuTree', method: 'post' });
export const getBaseMenuById = (data) => request({ url: '/menu/getBaseMenuById', method: 'post', data });
export const addBaseMenu = (data) => request({ url: '/menu/addBaseMenu', method: 'post', data });
export const updateBaseMenu = (data) => request({ url: '/menu/updateBaseMenu', method: 'post', data });
export const deleteBaseMenu = (data) => request({ url: '/menu/deleteBaseMenu', method: 'post', data });
export const getMenuAuthority = (data) => request({ url: '/menu/getMenuAuthority', method: 'post', data });
// Replaces the role's menu set with the menus sent.
export const addMenuAuthority = (data) => request({ url: '/menu/addMenuAuthority', method: 'post', data });
