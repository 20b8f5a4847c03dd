// Routes built from the menu tree of the signed-in role (/menu/getMenu). A menu's `component` names its page file
// below src/ ("view/superAdmin/user/user.vue", "plugin/email/view/index.vue"); a menu whose file is not in the
// build opens a page that says so. Menus with children hold their children's pages; menus whose path is an
// http(s) address are links, not routes.
import RouterHolder from '@/view/routerHolder.vue';
import MissingPage from '@/components/MissingPage.vue';

// The holder and the error page are part of the frame, loaded with it.
const views = import.meta.glob(['../view/**/*.vue', '!../view/routerHolder.vue', '!../view/error/**']);
const plugins = import.meta.glob('../plugin/**/*.vue');

export function isExternal(menu) {
  return /^https?:\/\//i.test(menu.path || '') || /^https?:\/\//i.test(menu.component || '');
}

export function externalHref(menu) {
  return /^https?:\/\//i.test(menu.path || '') ? menu.path : menu.component;
}

// The page loader of a menu's component, or null when the build has no such file.
export function pageFor(component) {
  if (!component) return null;
  let key = `../${component.replace(/^\/+/, '')}`;
  if (!key.endsWith('.vue')) key += '.vue';
  if (key === '../view/routerHolder.vue') return () => Promise.resolve(RouterHolder);
  return views[key] || plugins[key] || null;
}

function byParam(menu, type) {
  const out = {};
  for (const p of menu.parameters || []) if (p.type === type && p.key) out[p.key] = p.value;
  return out;
}

// Where the side menu (or the default page) takes the user for `menu`: its route with the menu's parameters.
export function menuLocation(menu) {
  return { name: menu.name, query: byParam(menu, 'query'), params: byParam(menu, 'params') };
}

function sortMenus(list) {
  return [...(list || [])].sort((a, b) => (a.sort ?? 0) - (b.sort ?? 0));
}

// The tree as the server sent it, sorted at every level.
export function sortedTree(menus) {
  return sortMenus(menus).map((m) => ({ ...m, children: sortedTree(m.children) }));
}

// The route record of one menu (and its children); null for links and nameless menus.
export function routeOf(menu) {
  if (isExternal(menu) || !menu.name) return null;
  const children = (menu.children || []).map(routeOf).filter(Boolean);
  let path = (menu.path || menu.name).replace(/^\/+/, '');
  // A parameter the menu sends as a route parameter needs a place in the path.
  for (const key of Object.keys(byParam(menu, 'params'))) {
    if (!path.split('/').includes(`:${key}`)) path += `/:${key}?`;
  }
  const meta = {
    menuId: menu.menuId ?? menu.ID,
    name: menu.name,
    title: menu.meta?.title || menu.name,
    icon: menu.meta?.icon || '',
    keepAlive: !!menu.meta?.keepAlive,
    closeTab: !!menu.meta?.closeTab,
    activeName: menu.meta?.activeName || '',
    btns: menu.btns || null,
    declaredBtns: (menu.menuBtn || []).map((b) => b.name).filter(Boolean),
    hidden: !!menu.hidden,
    parameters: menu.parameters || [],
    component: menu.component,
  };
  if (children.length) {
    const first = children.find((c) => !c.meta.hidden) || children[0];
    return { path, name: menu.name, component: RouterHolder, meta, children, redirect: { name: first.name } };
  }
  const page = pageFor(menu.component);
  if (page) return { path, name: menu.name, component: page, meta };
  return { path, name: menu.name, component: MissingPage, props: { component: menu.component || '' }, meta };
}

// Menus shown in the side menu: hidden ones (and their subtrees) left out.
export function visibleTree(menus) {
  return (menus || []).filter((m) => !m.hidden).map((m) => ({ ...m, children: visibleTree(m.children) }));
}

export function findMenu(menus, name) {
  for (const m of menus || []) {
    if (m.name === name) return m;
    const inner = findMenu(m.children, name);
    if (inner) return inner;
  }
  return null;
}
