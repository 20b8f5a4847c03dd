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

module.exports = { createMenu, grantMenus, grantButtons };
