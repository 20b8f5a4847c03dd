import request from '@/utils/request.js';

// Host statistics: processors, memory, disk. Refusals are left to the caller (`quiet`): a role may lack the route.
export const getServerInfo = () => request({ url: '/system/getServerInfo', method: 'post', quiet: true });

// The configuration file (root roles only): secrets come masked and a mask sent back keeps the stored value.
export const getSystemConfig = () => request({ url: '/system/getSystemConfig', method: 'post' });
export const setSystemConfig = (data) => request({ url: '/system/setSystemConfig', method: 'post', data });
// Restarts the server gracefully.
export const reloadSystem = () => request({ url: '/system/reloadSystem', method: 'post' });
