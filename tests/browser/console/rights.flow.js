'use strict';
// What a role does not hold, its users do not see: a menu the role lacks is neither in its side menu nor opens
// (and its API stays refused), and a button its menu declares is shown to a role holding it, not to one lacking
// it, while on a menu that does not declare it the button is not restricted. The role's default page opens first, with the menu's parameters; a user holding two roles switches
// between them.
const { createMenu, grantMenus, grantButtons } = require('./menus.js');

async function run(h) {
  const { check } = h;
  // A menu on the about page with the button that page guards, and a parameter that travels in the query.
  const probe = await createMenu(h, {
    path: 'aboutProbe', name: 'aboutProbe', component: 'view/about/index.vue',
    parameters: [{ type: 'query', key: 'tab', value: 'info' }],
    menuBtn: [{ name: 'diagnostics', desc: 'copy diagnostics' }],
  });
  const button = probe.menuBtn.find((b) => b.name === 'diagnostics');
  check(button, 'the menu keeps its button');
  await grantMenus(h, 888, [probe.ID]);
  await grantButtons(h, 888, probe.ID, [button.ID]);

  // A role with the dashboard and the probe menu only, without the button, opening the probe first.
  await h.adminApi('/authority/createAuthority', { authorityId: 7001, authorityName: 'Probe viewer', parentId: 0 });
  await grantMenus(h, 7001, [probe.ID]);
  await h.adminApi('/authority/updateAuthority', { authorityId: 7001, authorityName: 'Probe viewer', parentId: 0,
    defaultRouter: 'aboutProbe' }, { method: 'PUT' });
  await h.createUser('probe_viewer', 'Probe-viewer-Pa55', [7001]);

  // The administrator holds the button.
  await h.signInByToken(await h.adminToken());
  await h.click('#side-menu [data-menu="aboutProbe"]');
  await h.waitForUrl(/#\/aboutProbe\?tab=info$/);
  await h.waitFor('#about-diagnostics');
  await h.screenshot('rights-with-button');
  // The seeded about menu does not declare the button: nobody is kept from it there.
  await h.click('#side-menu [data-menu="about"]');
  await h.waitForText('#about-intro', /database service/);
  check(await h.exists('#about-diagnostics'), 'a button its menu does not declare is shown');

  // The viewer: default page first, with its parameter; no button; no administration menus.
  const viewer = (await h.signInApi('probe_viewer', 'Probe-viewer-Pa55')).token;
  await h.signInByToken(viewer);
  await h.waitForUrl(/#\/aboutProbe\?tab=info$/);
  await h.waitForText('#about-intro', /database service/);
  check(!(await h.exists('#about-diagnostics')), 'the viewer does not see the button');
  check(await h.exists('#side-menu [data-menu="dashboard"]'), 'the viewer has the dashboard');
  for (const name of ['superAdmin', 'user', 'authority', 'systemTools', 'about']) {
    check(!(await h.exists(`#side-menu [data-menu="${name}"]`)), `the viewer's menu lacks ${name}`);
  }
  await h.screenshot('rights-viewer');
  await h.driver.get(`${h.consoleUrl}#/admin/user`);
  await h.waitForText('#not-found-text', /\/admin\/user/);
  check(!(await h.exists('.paged-table')), 'no user list for the viewer');
  const refused = (await h.api('/user/getUserList', { page: 1, pageSize: 10 }, viewer)).body;
  check(refused.code !== 0, `the viewer's token may not list users: ${JSON.stringify(refused)}`);

  // A user holding both roles switches from the viewer's to the administrator's: the console starts over with
  // the new role's menus and the renewed token the server sent.
  await h.createUser('probe_both', 'Probe-both-Pa55', [7001, 888]);
  const both = (await h.signInApi('probe_both', 'Probe-both-Pa55')).token;
  await h.signInByToken(both);
  await h.waitForUrl(/#\/aboutProbe\?tab=info$/);
  check(!(await h.exists('#side-menu [data-menu="superAdmin"]')), 'the viewer role first');
  await h.click('#user-menu');
  await h.click('.switch-role[data-role="888"]');
  await h.waitFor('#side-menu [data-menu="superAdmin"]');
  await h.waitForUrl(/#\/dashboard$/);
  const renewed = await h.driver.executeScript(() => localStorage.getItem('x-token'));
  check(renewed && renewed !== both, 'the renewed token replaced the old one');
  const info = (await h.api('/user/getUserInfo', null, renewed, { method: 'GET' })).body.data.userInfo;
  check(info.authorityId === 888, `the server sees the switched role: ${info.authorityId}`);
}

module.exports = { run };
