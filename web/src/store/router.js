// The signed-in role's menus and the routes built from them (added once per session), plus the open tabs.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { getMenu } from '@/api/menu.js';
import { routeOf, sortedTree, visibleTree, findMenu, menuLocation } from '@/router/menuRoutes.js';

export const useRouterStore = defineStore('router', () => {
  const menus = ref([]);
  const loaded = ref(false);
  const tabs = ref([]); // {name, fullPath, title, menuName}

  const sideMenus = computed(() => visibleTree(menus.value));

  async function load(router) {
    const answer = await getMenu();
    menus.value = sortedTree(answer.data?.menus || []);
    for (const menu of menus.value) {
      const record = routeOf(menu);
      if (record && !router.hasRoute(record.name)) router.addRoute('layout', record);
    }
    loaded.value = true;
  }

  function menuByName(name) {
    return findMenu(menus.value, name);
  }

  function locationOf(name) {
    const menu = menuByName(name);
    return menu ? menuLocation(menu) : { name };
  }

  function openTab(route) {
    if (!route.name || route.meta?.public) return;
    const entry = { name: route.name, fullPath: route.fullPath, title: route.meta?.title || String(route.name),
      menuName: route.meta?.name || String(route.name) };
    const at = tabs.value.findIndex((t) => t.name === route.name);
    if (at >= 0) tabs.value[at] = entry;
    else tabs.value.push(entry);
  }

  function closeTab(name) {
    tabs.value = tabs.value.filter((t) => t.name !== name);
  }

  function closeOthers(name) {
    tabs.value = tabs.value.filter((t) => t.name === name);
  }

  return { menus, loaded, tabs, sideMenus, load, menuByName, locationOf, openTab, closeTab, closeOthers };
});
