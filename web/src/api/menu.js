import request from '@/utils/request.js';

// The menu tree of the caller's current role, with the buttons the role holds on each menu.
export const getMenu = () => request({ url: '/menu/getMenu', method: 'post' });
