// Hash history (the server needs no fallback for deep links). Before the first page of a session the user record
// and the role's menus are loaded and one route per menu is added under the layout; "/" opens the role's default
// page (its `defaultRouter`).
import { createRouter, createWebHashHistory } from 'vue-router';
import { getToken, clearSession } from '@/store/token.js';
import { useUserStore } from '@/store/user.js';
import { useRouterStore } from '@/store/router.js';
import { pinia } from '@/store/index.js';
import { translate, menuTitle } from '@/i18n/index.js';
import { useAppStore } from '@/store/app.js';
import Layout from '@/layout/Layout.vue';
import NotFound from '@/view/error/index.vue';

const router = createRouter({
  history: createWebHashHistory(),
  routes: [
    { path: '/login', name: 'login', component: () => import('@/view/login/index.vue'), meta: { public: true } },
    {
      path: '/',
      name: 'layout',
      component: Layout,
      children: [
        // The page of a role whose default page is not among its menus (the server names it "404").
        { path: '404', name: '404', component: NotFound, meta: { title: '404' } },
        { path: ':pathMatch(.*)*', name: 'notFound', component: NotFound, meta: { title: '404' } },
      ],
    },
  ],
});

function defaultLocation() {
  const user = useUserStore(pinia);
  const name = user.defaultRouter;
  if (name && router.hasRoute(name)) return useRouterStore(pinia).locationOf(name);
  return { name: '404' };
}

router.beforeEach(async (to) => {
  if (to.meta.public) {
    return to.name === 'login' && getToken() ? '/' : true;
  }
  if (!getToken()) {
    return { name: 'login', query: to.fullPath && to.fullPath !== '/' ? { redirect: to.fullPath } : {} };
  }
  const menus = useRouterStore(pinia);
  if (!menus.loaded) {
    try {
      await useUserStore(pinia).loadInfo();
      await menus.load(router);
    } catch (e) {
      // The request helper has shown why. A revoked token is already on its way back to sign-in; a session the
      // server refused ends here; a network failure (or a page being left) keeps the token for the next try.
      if (e?.envelope?.data?.reload || !e?.envelope) return false;
      clearSession();
      return { name: 'login' };
    }
    // Resolved again now that the menu routes exist.
    if (to.path === '/') return defaultLocation();
    return { path: to.path, query: to.query, hash: to.hash, replace: true };
  }
  if (to.path === '/') return defaultLocation();
  return true;
});

router.afterEach((to) => {
  const app = useAppStore(pinia);
  const title = to.meta.name ? menuTitle({ name: to.meta.name, meta: { title: to.meta.title } }) : '';
  const appName = translate(app.language, 'app.name');
  document.title = title ? `${title} · ${appName}` : appName;
  useRouterStore(pinia).openTab(to);
});

export default router;
