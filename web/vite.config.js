import { fileURLToPath, URL } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// Relative asset addresses: the built tree works under whatever path the server serves it (/admin/ by default).
// `npm run dev` forwards the API routes to a server on VITE_API_TARGET (default http://127.0.0.1:8888).
const apiTarget = process.env.VITE_API_TARGET || 'http://127.0.0.1:8888';
const apiPrefixes = ['/base', '/init', '/user', '/menu', '/authority', '/authorityBtn', '/api', '/casbin', '/jwt',
  '/system', '/sysDictionary', '/sysDictionaryDetail', '/sysOperationRecord', '/fileUploadAndDownload', '/autoCode',
  '/email', '/excel', '/customer', '/media'];

export default defineConfig({
  base: './',
  plugins: [vue()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 1500,
    rollupOptions: {
      output: {
        // Libraries change less often than the pages: separate files keep their long cache lifetime useful.
        manualChunks(id) {
          if (id.includes('node_modules/echarts') || id.includes('node_modules/zrender')) return 'echarts';
          if (id.includes('node_modules/element-plus') || id.includes('node_modules/@element-plus')) return 'element';
          if (id.includes('node_modules/')) return 'vendor';
          return undefined;
        },
      },
    },
  },
  server: {
    proxy: Object.fromEntries(apiPrefixes.map((p) => [p, { target: apiTarget, changeOrigin: false }])),
  },
});
