import { createApp } from 'vue';
import ElementPlus from 'element-plus';
import 'element-plus/dist/index.css';
import 'element-plus/theme-chalk/dark/css-vars.css';
import App from './App.vue';
import router from './router/index.js';
import { pinia } from './store/index.js';
import { authDirective } from './components/auth.js';
import Auth from './components/Auth.vue';
import './style.css';

const app = createApp(App);
app.use(pinia);
app.use(router);
app.use(ElementPlus);
app.directive('auth', authDirective);
app.component('Auth', Auth);
app.mount('#app');
