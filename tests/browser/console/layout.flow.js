'use strict';
// The frame after sign-in: the side menu holds the role's menus from /menu/getMenu (hidden ones left out, sorted,
// nested, links as links), a menu whose page file is not in the build opens a page that says so, breadcrumb and
// tabs follow the pages opened, the menu collapses (by hand and in a narrow window) and dark mode switches.
const { createMenu, grantMenus } = require('./menus.js');

function flatten(menus, out = []) {
  for (const m of menus || []) {
    out.push(m);
    flatten(m.children, out);
  }
  return out;
}

async function run(h) {
  const { check, By } = h;
  const ghost = await createMenu(h, { path: 'ghostPage', name: 'ghostPage', component: 'view/nowhere/ghost.vue' });
  await grantMenus(h, 888, [ghost.ID]);
  const token = await h.adminToken();
  const menus = (await h.api('/menu/getMenu', {}, token)).body.data.menus;

  await h.signInByToken(token);
  await h.waitForUrl(/#\/dashboard$/);

  // Every visible menu is in the side menu, every hidden one is not; the top level keeps the menus' sort order.
  const all = flatten(menus);
  check(all.some((m) => m.hidden), 'the seed has hidden menus to leave out');
  for (const m of all) {
    if (/^https?:/.test(m.path) || !m.name) continue;
    const shown = await h.exists(`#side-menu [data-menu="${m.name}"]`);
    check(shown === !m.hidden, `menu ${m.name} (hidden: ${m.hidden}) shown: ${shown}`);
  }
  const topNames = await h.driver.executeScript(() =>
    [...document.querySelectorAll('#side-menu > li')].map((li) => li.getAttribute('data-menu') || li.getAttribute('data-menu-link')));
  const expected = [...menus].filter((m) => !m.hidden).sort((a, b) => a.sort - b.sort)
    .map((m) => (/^https?:/.test(m.path) ? m.path : m.name));
  check(JSON.stringify(topNames) === JSON.stringify(expected), `top-level order ${topNames} vs ${expected}`);
  check(await h.exists('#side-menu [data-menu-link^="https://"]'), 'external links are links');

  // Nesting: a group opens on click and its children lead to their pages.
  await h.click('#side-menu [data-menu="superAdmin"] > .el-sub-menu__title');
  await h.waitFor('#side-menu [data-menu="authority"]');
  await h.screenshot('layout-menu-open');

  // A menu whose page file is not part of the build.
  await h.click('#side-menu [data-menu="ghostPage"]');
  await h.waitForUrl(/#\/ghostPage$/);
  const missing = await h.waitForText('#missing-page-text', /page not found/);
  check(missing === 'page not found: view/nowhere/ghost.vue', `missing page text: ${missing}`);
  await h.screenshot('page-not-found');

  // An address no menu has.
  await h.driver.get(`${h.consoleUrl}#/no/such/page`);
  await h.waitForText('#not-found-text', /\/no\/such\/page/);

  // Breadcrumb and tabs follow the pages opened.
  await h.click('#side-menu [data-menu="about"]');
  await h.waitForUrl(/#\/about$/);
  await h.waitForText('#breadcrumb', /About/);
  const tabs = await h.driver.findElements(By.css('#page-tabs .el-tabs__item'));
  check(tabs.length >= 3, `tabs for the pages opened: ${tabs.length}`);
  await h.click('#page-tabs #tab-dashboard');
  await h.waitForUrl(/#\/dashboard$/);

  // Collapsed by hand, then expanded again.
  const aside = () => h.driver.executeScript(() => document.querySelector('.layout__aside').getBoundingClientRect().width);
  check((await aside()) > 150, 'the menu starts expanded');
  await h.click('#toggle-menu');
  await h.driver.wait(async () => (await aside()) < 80, 5000, 'collapsed menu');
  await h.click('#toggle-menu');
  await h.driver.wait(async () => (await aside()) > 150, 5000, 'expanded menu');

  // Dark mode.
  await h.click('#toggle-dark');
  await h.driver.wait(() => h.driver.executeScript(() => document.documentElement.classList.contains('dark')), 5000);
  await h.screenshot('layout-dark');
  await h.click('#toggle-dark');

  // A narrow window collapses the menu, and the page still fits.
  await h.driver.manage().window().setRect({ width: 480, height: 800 });
  await h.driver.wait(async () => (await aside()) < 80, 5000, 'collapsed menu in a narrow window');
  const overflow = await h.driver.executeScript(() => document.documentElement.scrollWidth - window.innerWidth);
  check(overflow <= 0, `no sideways scrolling in a narrow window (${overflow}px)`);
  await h.screenshot('layout-narrow');
}

module.exports = { run };
