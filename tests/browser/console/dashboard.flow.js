'use strict';
// The dashboard shows the server's processors, memory and disk (charts drawn, figures from /system/getServerInfo)
// and keeps refreshing without a browser console error; a role that may not read the server state sees a calm
// note instead, with no error shown; the about page opens from the menu; a token revoked meanwhile sends the
// console back to sign-in.

async function run(h) {
  const { check } = h;
  const token = await h.adminToken();
  const server = (await h.api('/system/getServerInfo', {}, token)).body.data.server;

  await h.signInByToken(token);
  await h.waitForUrl(/#\/dashboard$/);
  const cpu = await h.waitFor('#dashboard-cpu canvas');
  check(await cpu.isDisplayed(), 'the processor chart is drawn');
  const cores = Number(await (await h.waitFor('#dashboard-cpu')).getAttribute('data-cores'));
  check(cores === server.cpu.cpus.length && cores > 0, `one bar per processor: ${cores}`);
  const memory = await h.waitForText('#dashboard-memory', /of/);
  check(/^[\d.]+ (MB|GB) of [\d.]+ (MB|GB) used$/.test(memory), `memory figures: ${memory}`);
  const disk = await h.text('#dashboard-disk');
  check(/^[\d.]+ (MB|GB) of [\d.]+ (MB|GB) used$/.test(disk), `disk figures: ${disk}`);
  check(/linux/.test(await h.text('#dashboard-system')), 'system facts shown');

  // A few refreshes later: still drawn, still no error.
  await h.sleep(11000);
  check(await h.exists('#dashboard-cpu canvas'), 'still drawn after refreshing');
  await h.collectConsoleErrors('dashboard refreshing');
  await h.screenshot('dashboard');

  // A new role holds the dashboard menu but not /system/getServerInfo.
  await h.adminApi('/authority/createAuthority', { authorityId: 7003, authorityName: 'Dashboard only', parentId: 0 });
  await h.createUser('dashboard_only', 'Dashboard-only-Pa55', [7003]);
  const limited = (await h.signInApi('dashboard_only', 'Dashboard-only-Pa55')).token;
  const refused = (await h.api('/system/getServerInfo', {}, limited)).body;
  check(refused.code !== 0, `the role may not read the server state: ${JSON.stringify(refused)}`);
  await h.signInByToken(limited);
  await h.waitForUrl(/#\/dashboard$/);
  await h.waitForText('#dashboard-no-permission', /No permission to read the server state/);
  check(!(await h.exists('#dashboard-cpu')), 'no charts without the right');
  check(!(await h.exists('.el-message--error')), 'no error message shown with the note');
  await h.sleep(6000); // past one refresh period: the page stopped asking, so still no message
  check(!(await h.exists('.el-message--error')), 'no error message after a refresh period');
  await h.collectConsoleErrors('dashboard without the right');
  await h.screenshot('dashboard-no-permission');

  await h.signInByToken(token);
  await h.click('#side-menu [data-menu="about"]');
  await h.waitForText('#about-intro', /database service/);
  await h.screenshot('about');

  // The token revoked elsewhere: the next answer says so (reload) and the console returns to sign-in.
  await h.click('#side-menu [data-menu="dashboard"]');
  await h.waitFor('#dashboard-cpu canvas');
  check((await h.api('/jwt/jsonInBlacklist', {}, token)).body.code === 0, 'token revoked through the API');
  await h.waitForUrl(/#\/login\?redirect=%2Fdashboard$/, 20000);
  await h.waitFor('#login-captcha-img');
  check(!(await h.driver.executeScript(() => localStorage.getItem('x-token'))), 'the refused token is dropped');
}

module.exports = { run };
