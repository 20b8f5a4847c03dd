'use strict';
// The dashboard shows the server's processors, memory and disk (charts drawn, figures from /system/getServerInfo)
// and keeps refreshing without a browser console error; the about page opens from the menu.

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

  await h.click('#side-menu [data-menu="about"]');
  await h.waitForText('#about-intro', /database service/);
  await h.screenshot('about');
}

module.exports = { run };
