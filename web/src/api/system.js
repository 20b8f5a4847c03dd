import request from '@/utils/request.js';

// Host statistics: processors, memory, disk.
export const getServerInfo = () => request({ url: '/system/getServerInfo', method: 'post' });

// The configuration file (root roles only): secrets come masked and a mask sent back keeps the stored value.
export const getSystemConfig = () => request({ url: '/system/getSystemConfig', method: 'post' });
export const setSystemConfig = (data) => request({ url: '/system/setSystemConfig', method: 'post', data });
// Restarts the server gracefully.
export const reloadSystem = () => request({ url: '/system/reloadSystem', method: 'post' });
