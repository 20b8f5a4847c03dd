'use strict';
// The access administration pages, one flow per page, in one browser session against a freshly seeded server:
// each page opens from the side menu without a browser console error and is photographed, then its main action is
// done through the page and the API is asked whether it took effect. The last step signs in as a user whose role
// holds none of these menus. Run by harness.js (see there) as the flow "access-pages".
const { By, until, Key } = require('../../../web/node_modules/selenium-webdriver');
const { check, sleep } = require('./harness.js');

const stamp = Date.now().toString(36).slice(-5);
const flowUser = { userName: `flow_${stamp}`, password: `Fl0w-pw-${stamp}!`, nickName: `Flow ${stamp}` };
const flowRole = { id: 10000 + (Date.now() % 80000), name: `flow role ${stamp}` };
const flowApi = { path: `/flow/${stamp}`, group: 'flow', method: 'PUT', description: `flow api ${stamp}` };
const flowMenu = { name: `flowMenu${stamp}`, title: `Flow menu ${stamp}` };

// ---- page helpers ------------------------------------------------------------------------------------------------

async function el(h, css, timeout = 15000) {
  return h.driver.wait(until.elementLocated(By.css(css)), timeout, `no element ${css}`);
}

async function visible(h, css, timeout = 15000) {
  const e = await el(h, css, timeout);
  await h.driver.wait(until.elementIsVisible(e), timeout, `${css} not visible`);
  return e;
}

// The first of the matching elements that is shown (poppers of other rows stay in the page, hidden).
async function shown(h, css, timeout = 15000) {
  const by = typeof css === 'string' ? By.css(css) : css;
  return h.driver.wait(async () => {
    for (const e of await h.driver.findElements(by)) if (await e.isDisplayed().catch(() => false)) return e;
    return null;
  }, timeout, `no shown element ${css}`);
}

async function click(h, css) {
  const e = await shown(h, css);
  await h.driver.executeScript('arguments[0].scrollIntoView({block: "center", inline: "center"})', e);
  await e.click();
  return e;
}

// The text field of a component: Element Plus puts data-test on the native input of a text field and on the
// root of other components (a number field, a select), whose input is inside.
async function field(h, css) {
  const root = await shown(h, css);
  if (['input', 'textarea'].includes(await root.getTagName())) return root;
  return root.findElement(By.css('input, textarea'));
}

async function type(h, css, text) {
  await (await field(h, css)).sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE, text);
}

async function byText(h, xpath, timeout = 15000) {
  return h.driver.wait(until.elementLocated(By.xpath(xpath)), timeout, `no element ${xpath}`);
}

// Waits until no Element Plus loading mask is shown.
async function settled(h) {
  await h.driver.wait(async () => (await h.driver.findElements(By.css('.el-loading-mask:not([style*="display: none"])'))).length === 0, 15000, 'still loading');
}

// Opens a page from the side menu: the group first (when it is folded), then the entry.
async function openFromMenu(h, group, item) {
  if (group) {
    const sub = await visible(h, `#side-menu li[data-menu="${group}"]`);
    const open = (await sub.getAttribute('class')).includes('is-opened');
    if (!open) await (await sub.findElement(By.css('.el-sub-menu__title'))).click();
  }
  await click(h, `#side-menu li.el-menu-item[data-menu="${item}"]`);
  await settled(h);
}

// A multiple select keeps its list open after a pick: a click on the dialog's title closes it.
async function closeDropdowns(h) {
  await click(h, '.el-dialog__title');
  await h.driver.wait(async () => !(await shown(h, '.el-select-dropdown', 300).catch(() => null)), 15000, 'a drop-down stays open');
}

async function confirmBox(h) {
  await click(h, '.el-message-box .confirm-delete-ok, .el-message-box .el-button--primary');
}

// Reads the API as admin and answers the envelope's data; a failure answer fails the flow.
async function data(h, path, body, method = 'POST') {
  return h.adminApi(path, body, { method });
}

// Asks `probe` until it answers something true (what the server answers after a page's request lands).
async function waitFor(what, probe, timeout = 15000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const v = await probe();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(200);
  }
}

async function userNamed(h, name) {
  const d = await data(h, '/user/getUserList', { page: 1, pageSize: 1000 });
  return (d.list || []).find((u) => u.userName === name);
}

// ---- the flows ---------------------------------------------------------------------------------------------------

const flows = [
  {
    page: 'users',
    menu: ['superAdmin', 'user'],
    ready: '[data-test="user-table"]',
    async run(h) {
      await click(h, '[data-test="user-add"]');
      await type(h, '[data-test="user-form-userName"]', flowUser.userName);
      await type(h, '[data-test="user-form-password"]', flowUser.password);
      await type(h, '[data-test="user-form-nickName"]', flowUser.nickName);
      // Saving without a role is refused by the form before anything is sent.
      await click(h, '[data-test="user-form-save"]');
      await byText(h, `//*[contains(@class,'el-form-item__error')][contains(.,'at least one role')]`);
      check(!(await userNamed(h, flowUser.userName)), 'the form sent a user without a role');
      await click(h, '[data-test="user-form-roles"]');
      await click(h, '.el-select-dropdown .el-tree-node[data-key="888"] > .el-tree-node__content');
      await closeDropdowns(h);
      await click(h, '[data-test="user-form-save"]');
      const created = await waitFor('the new user', () => userNamed(h, flowUser.userName));
      check(created.enable === 1, 'a new user is enabled');
      check((created.authorities || []).some((a) => a.authorityId === 888), 'the new user holds the chosen role');
      // Freeze it from its row, on the last page of the list (users are listed in the order they were made).
      await click(h, '[data-test="user-table"] ~ .paged-table__pager .el-pager li:last-child, .paged-table__pager .el-pager li:last-child');
      await settled(h);
      await click(h, `[data-test="user-enable-${flowUser.userName}"]`);
      const frozen = await waitFor('the user frozen', async () => ((await userNamed(h, flowUser.userName)).enable === 2 ? true : null));
      check(frozen, 'the API lists the user with enable 2');
      // A second role through the roles dialog of its row.
      await click(h, `[data-test="user-set-roles-${flowUser.userName}"]`);
      await click(h, '[data-test="user-roles-form"]');
      await click(h, '.el-select-dropdown .el-tree-node[data-key="9528"] > .el-tree-node__content');
      await closeDropdowns(h);
      await click(h, '[data-test="user-roles-save"]');
      await waitFor('the second role', async () => {
        const held = ((await userNamed(h, flowUser.userName)).authorities || []).map((a) => a.authorityId).sort();
        return held.join() === '888,9528';
      });
    },
  },
  {
    page: 'roles',
    menu: ['superAdmin', 'authority'],
    ready: '[data-test="role-table"]',
    async run(h) {
      await click(h, '[data-test="role-add"]');
      await type(h, '[data-test="role-form-id"]', String(flowRole.id));
      await type(h, '[data-test="role-form-name"]', flowRole.name);
      await click(h, '[data-test="role-form-save"]');
      const roles = await waitFor('the new role', async () => {
        const d = await data(h, '/authority/getAuthorityList', { page: 1, pageSize: 999 });
        return (d.list || []).find((r) => r.authorityId === flowRole.id);
      });
      check(roles.authorityName === flowRole.name, 'the role has the name typed');

      // A user of that role, and its token: refused on the API list until the role is granted it.
      const member = await h.createUser(`${flowUser.userName}_r`, flowUser.password, [flowRole.id]);
      const { token } = await h.signInApi(member, flowUser.password);
      const before = (await h.api('/api/getApiList', { page: 1, pageSize: 5 }, token)).body;
      check(before.code !== 0, `a new role may not list the APIs yet: ${JSON.stringify(before).slice(0, 200)}`);

      await click(h, `[data-test="role-rights-${flowRole.id}"]`);
      await click(h, '.el-drawer .el-tabs__item#tab-apis');
      await settled(h);
      await type(h, '[data-test="role-apis-filter"]', '/api/getApiList');
      // The checkbox is the node's own: click it rather than the label.
      const node = await (await el(h, '[data-test="role-api POST /api/getApiList"]')).findElement(By.xpath('ancestor::div[contains(@class,"el-tree-node__content")]//label[contains(@class,"el-checkbox")]'));
      if (!(await node.getAttribute('class')).includes('is-checked')) await node.click();
      await h.screenshot('roles-rights');
      await click(h, '[data-test="role-apis-save"]');
      await waitFor('the rule granted', async () => {
        const d = await data(h, '/casbin/getPolicyPathByAuthorityId', { authorityId: flowRole.id });
        return (d.paths || []).some((p) => p.path === '/api/getApiList' && p.method === 'POST');
      });
      const after = (await h.api('/api/getApiList', { page: 1, pageSize: 5 }, token)).body;
      check(after.code === 0, `the role's token is allowed once granted: ${JSON.stringify(after).slice(0, 200)}`);
      flowRole.token = token;
      await click(h, '.el-drawer__close-btn');
      await h.driver.wait(async () => !(await shown(h, '.el-overlay.is-drawer', 500).catch(() => null)), 15000, 'the drawer stays open');
    },
  },
  {
    page: 'menus',
    menu: ['superAdmin', 'menu'],
    ready: '[data-test="menu-table"]',
    async run(h) {
      await click(h, '[data-test="menu-add"]');
      await type(h, '[data-test="menu-form-title"]', flowMenu.title);
      await type(h, '[data-test="menu-form-name"]', flowMenu.name);
      await type(h, '[data-test="menu-form-component"]', 'view/about/index.vue');
      await click(h, '[data-test="menu-form-save"]');
      const added = await waitFor('the new menu', async () => {
        const d = await data(h, '/menu/getBaseMenuTree', {});
        return (d.menus || []).find((m) => m.name === flowMenu.name);
      });
      check(added.path === flowMenu.name, 'the path follows the name');
      // Granted to the admin's role, it shows in the side menu after a reload.
      const mine = await data(h, '/menu/getMenuAuthority', { authorityId: 888 });
      const menus = [...mine.menus.map((m) => ({ ID: Number(m.menuId) })), { ID: added.ID }];
      await data(h, '/menu/addMenuAuthority', { authorityId: 888, menus });
      await h.driver.navigate().refresh();
      const entry = await visible(h, `#side-menu li.el-menu-item[data-menu="${flowMenu.name}"]`);
      check((await entry.getText()).includes(flowMenu.title), 'the side menu shows the new menu by its title');
    },
  },
  {
    page: 'apis',
    menu: ['superAdmin', 'api'],
    ready: '[data-test="api-table"]',
    async run(h) {
      const listed = async () => {
        const d = await data(h, '/api/getApiList', { page: 1, pageSize: 10, path: flowApi.path });
        return (d.list || []).find((a) => a.path === flowApi.path && a.method === flowApi.method);
      };
      await click(h, '[data-test="api-add"]');
      await type(h, '[data-test="api-form-path"]', flowApi.path);
      await click(h, '[data-test="api-form-method"]');
      await (await shown(h, By.xpath(`//li[contains(@class,'el-select-dropdown__item')][normalize-space()='${flowApi.method}']`))).click();
      await type(h, '[data-test="api-form-group"]', flowApi.group);
      await type(h, '[data-test="api-form-description"]', flowApi.description);
      await click(h, '[data-test="api-form-save"]');
      const created = await waitFor('the new API', listed);
      check(created.apiGroup === flowApi.group, 'the API has the group typed');
      // Find it through the search bar and delete it from its row.
      await type(h, '[data-test="api-search-path"]', flowApi.path);
      await click(h, '[data-test="api-search"]');
      await settled(h);
      await click(h, `[data-test="api-delete ${flowApi.method} ${flowApi.path}"]`);
      await confirmBox(h);
      await waitFor('the API gone', async () => !(await listed()));
    },
  },
  {
    page: 'dictionaries',
    menu: ['superAdmin', 'dictionary'],
    ready: '[data-test="dictionary-table"]',
    async run(h) {
      const dict = (await data(h, '/sysDictionary/findSysDictionary', { type: 'gender' }, 'GET')).resysDictionary;
      await click(h, '[data-test="dictionary-details-gender"]');
      await visible(h, '[data-test="detail-table"]');
      const title = await (await visible(h, '[data-test="dictionary-detail-title"]')).getText();
      check(title.includes('gender'), `the detail page names its dictionary: ${title}`);
      await settled(h);
      await h.screenshot('dictionary-details');
      await click(h, '[data-test="detail-add"]');
      await type(h, '[data-test="detail-form-label"]', `flow ${stamp}`);
      await type(h, '[data-test="detail-form-value"]', '42');
      await click(h, '[data-test="detail-form-save"]');
      const found = await waitFor('the new detail', async () => {
        const d = await data(h, '/sysDictionaryDetail/getSysDictionaryDetailList', { sysDictionaryID: dict.ID, page: 1, pageSize: 100 }, 'GET');
        return (d.list || []).find((x) => x.label === `flow ${stamp}`);
      });
      check(found.value === 42 && found.status === true, `the detail holds what was typed: ${JSON.stringify(found)}`);
    },
  },
  {
    page: 'operation-records',
    menu: ['superAdmin', 'operation'],
    ready: '[data-test="record-table"]',
    async run(h) {
      // The users flow's registration is on record; its password is masked in the body the page shows.
      await type(h, '[data-test="record-search-path"]', '/user/admin_register');
      await click(h, '[data-test="record-search"]');
      await settled(h);
      const row = await visible(h, '[data-test="record-table"] .el-table__body tr.el-table__row');
      await (await row.findElement(By.css('.el-table__expand-icon'))).click();
      const body = await visible(h, '[data-test="record-request"]');
      const text = await body.getText();
      check(text.includes('"passWord": "******"'), `the request body is shown indented with its password masked: ${text}`);
      check(!text.includes(flowUser.password), 'the clear password is not shown');
      await h.screenshot('operation-record-expanded');
    },
  },
  {
    page: 'system-config',
    menu: ['systemTools', 'system'],
    ready: '[data-test="config-sections"]',
    async run(h) {
      const issuer = `flow-issuer-${stamp}`;
      const before = (await data(h, '/system/getSystemConfig', {})).config;
      check(before.jwt && typeof before.jwt.issuer === 'string', 'the configuration has jwt.issuer');
      await click(h, '.el-tabs__item#tab-jwt');
      await type(h, '[data-test="config jwt.issuer"]', issuer);
      await click(h, '[data-test="config-save"]');
      await waitFor('the saved value', async () => (await data(h, '/system/getSystemConfig', {})).config.jwt.issuer === issuer);
      // Read again, the page shows the stored value.
      await h.driver.navigate().refresh();
      await visible(h, '[data-test="config-sections"]');
      await click(h, '.el-tabs__item#tab-jwt');
      const shownValue = await (await field(h, '[data-test="config jwt.issuer"]')).getAttribute('value');
      check(shownValue === issuer, `the page reads the saved value back: ${shownValue}`);
      // Put the issuer back: tokens minted by the harness name the original one.
      await type(h, '[data-test="config jwt.issuer"]', before.jwt.issuer);
      await click(h, '[data-test="config-save"]');
      await waitFor('the issuer restored', async () => (await data(h, '/system/getSystemConfig', {})).config.jwt.issuer === before.jwt.issuer);
    },
  },
  {
    page: 'server-state',
    menu: [null, 'state'],
    ready: '[data-test="state-cpu"]',
    async run(h) {
      const info = (await data(h, '/system/getServerInfo', {})).server;
      const bars = await h.driver.findElements(By.css('[data-test="state-cpu"] .el-progress'));
      check(bars.length === info.cpu.cpus.length, `one bar per processor: ${bars.length} vs ${info.cpu.cpus.length}`);
    },
  },
];

// The seeded avatars are addresses on the internet, which the test machine does not reach (each would log a
// failed load in the browser's console): the seeded users get a picture that needs no network.
const avatar = 'data:image/gif;base64,R0lGODlhAQABAIAAAHm7/////yH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';

async function run(h) {
  for (const u of (await data(h, '/user/getUserList', { page: 1, pageSize: 100 })).list) {
    await data(h, '/user/setUserInfo', { ID: u.ID, headerImg: avatar }, 'PUT');
  }
  await h.signInByToken(await h.adminToken());
  for (const flow of flows) {
    await openFromMenu(h, flow.menu[0], flow.menu[1]);
    await visible(h, flow.ready);
    await settled(h);
    await h.collectConsoleErrors(`opening ${flow.page}`);
    await h.screenshot(flow.page);
    await flow.run(h);
    await h.collectConsoleErrors(`after ${flow.page}`);
    console.log(`access-pages: ${flow.page} ok`);
  }

  // A role without the administration menus: its user sees neither the entries nor the pages.
  await h.signInByToken(flowRole.token);
  const entries = await h.driver.findElements(By.css('#side-menu [data-menu="superAdmin"], #side-menu [data-menu="user"]'));
  check(entries.length === 0, 'the administration menus are not in the side menu of a role without them');
  await h.driver.get(`${h.consoleUrl}#/admin/user`);
  await settled(h);
  check((await h.driver.findElements(By.css('[data-test="user-table"]'))).length === 0,
    'typing the users page address does not open it');
  await h.screenshot('role-without-menu');
}

module.exports = { run };
