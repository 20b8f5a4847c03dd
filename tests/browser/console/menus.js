'use strict';
// Menu set-up through the API for the flows: a menu made and granted to roles as an administrator does it.

// Creates a top-level menu and resolves with its record (id, buttons) as the server keeps it.
async function createMenu(h, menu) {
  await h.adminApi('/menu/addBaseMenu', {
    parentId: '0', hidden: false, sort: 50, parameters: [], menuBtn: [],
    ...menu,
    meta: { title: menu.name, icon: 'document', keepAlive: false, closeTab: false, defaultMenu: false, ...(menu.meta || {}) },
  });
  const tree = (await h.adminApi('/menu/getBaseMenuTree', {})).menus || [];
  const flat = (list) => list.flatMap((m) => [m, ...flat(m.children || [])]);
  const found = flat(tree).find((m) => m.name === menu.name);
  h.check(found, `menu ${menu.name} listed`);
  return (await h.adminApi('/menu/getBaseMenuById', { id: found.ID })).menu;
}

// Adds `menuIds` to the menus `authorityId` holds.
async function grantMenus(h, authorityId, menuIds) {
  const held = (await h.adminApi('/menu/getMenuAuthority', { authorityId })).menus || [];
  const ids = new Set(held.map((m) => Number(m.menuId || m.ID)));
  for (const id of menuIds) ids.add(Number(id));
  await h.adminApi('/menu/addMenuAuthority', { authorityId, menus: [...ids].map((ID) => ({ ID })) });
}

async function grantButtons(h, authorityId, menuId, buttonIds) {
  await h.adminApi('/authorityBtn/setAuthorityBtn', { menuID: menuId, authorityId, selected: buttonIds });
}

// The stored record of the base menu called `name` (buttons and parameters included).
async function menuNamed(h, name) {
  const tree = (await h.adminApi('/menu/getBaseMenuTree', {})).menus || [];
  const flat = (list) => list.flatMap((m) => [m, ...flat(m.children || [])]);
  const found = flat(tree).find((m) => m.name === name);
  h.check(found, `menu ${name} listed`);
  return (await h.adminApi('/menu/getBaseMenuById', { id: found.ID })).menu;
}

// Declares `buttons` ([{name, desc}]) on the menu called `name` besides those it has, as the menus page saves it;
// resolves with the menu as stored.
async function declareButtons(h, name, buttons) {
  const menu = await menuNamed(h, name);
  await h.adminApi('/menu/updateBaseMenu', { ...menu, menuBtn: [...(menu.menuBtn || []), ...buttons] });
  return menuNamed(h, name);
}

// Adds the routes `rules` ([{path, method}]) to those `authorityId` may call.
async function grantApis(h, authorityId, rules) {
  const held = (await h.adminApi('/casbin/getPolicyPathByAuthorityId', { authorityId })).paths || [];
  const all = [...held.map(({ path, method }) => ({ path, method }))];
  for (const r of rules) if (!all.some((a) => a.path === r.path && a.method === r.method)) all.push(r);
  await h.adminApi('/casbin/updateCasbin', { authorityId, casbinInfos: all });
}

module.exports = { createMenu, grantMenus, grantButtons, menuNamed, declareButtons, grantApis };
