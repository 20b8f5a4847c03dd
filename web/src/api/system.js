import request from '@/utils/request.js';

// Host statistics: processors, memory, disk.
export const getServerInfo = () => request({ url: '/system/getServerInfo', method: 'post' });
