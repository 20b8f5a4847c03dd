'use strict';
// Registers through the sign-up pages in headless Chromium, end to end against a running server and its peers:
// a refused token shows the failure page -> index page -> token form -> redirect to the landing's own address
// (a reload does not post the token again) -> register page -> code request -> code read from the mail peer's
// record -> a refused attempt (wrong code, shown in the page's words) -> registration -> success details with the
// connection string and its copy button; then the landing again shows the login page. Every request of the pages
// stays on the server (the icon included).
//
// Argument: one JSON object {server, mailPeer, awsPeer, token, customer, email, username, password, consoleUrl,
// shots}.
// Prints "signup-page: ok" and exits 0 when every check held; otherwise prints the failure and exits 1.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');

const cfg = JSON.parse(process.argv[2]);

function check(condition, what) {
  if (!condition) throw new Error(`check failed: ${what}`);
}

async function mailedCode(address) {
  for (let i = 0; i < 100; i++) {
    const mails = await (await fetch(`${cfg.mailPeer}/__mails`)).json();
    const mine = mails.filter((m) => m.ToAddress === address);
    const m = mine.length ? /注册验证码：(\d{6})</.exec(mine[mine.length - 1].HtmlBody) : null;
    if (m) return m[1];
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no code was mailed to ${address}`);
}

async function land(page, token = cfg.token) {
  await page.goto(`${cfg.server}/`);
  await page.fill('#token', token);
  await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
}

async function resolutions() {
  return (await (await fetch(`${cfg.awsPeer}/__requests`)).json()).length;
}

async function mailedDsn(address) {
  const mails = (await (await fetch(`${cfg.mailPeer}/__mails`)).json()).filter((m) => m.ToAddress === address);
  const m = mails.length ? /Pg Dsn:([^<]*)</.exec(mails[mails.length - 1].HtmlBody) : null;
  return m ? m[1].replace(/&amp;/g, '&') : '';
}

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'signup-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: cfg.server });
    const page = context.pages()[0] || (await context.newPage());
    page.setDefaultTimeout(20000);
    const consoleErrors = [];
    page.on('pageerror', (e) => consoleErrors.push(String(e)));
    const elsewhere = [];
    page.on('request', (r) => { if (!r.url().startsWith(cfg.server)) elsewhere.push(r.url()); });

    // A token the marketplace refuses: a page, not a JSON text.
    await fetch(`${cfg.awsPeer}/__script`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ target: 'AWSMPMeteringService.ResolveCustomer', status: 400,
        body: { __type: 'InvalidTokenException', message: 'Invalid registration token' } }),
    });
    await land(page, 'no-such-token');
    check((await page.textContent('h1')) === 'We could not confirm your subscription', 'failure page shown');
    check((await page.textContent('#detail')).includes('Invalid registration token'), 'marketplace text shown');
    if (cfg.shots) await page.screenshot({ path: path.join(cfg.shots, 'landing-failed.png'), fullPage: true });

    await land(page);
    check(/\/\?l=\d{32}$/.test(page.url()), `landing redirected to its own address, got ${page.url()}`);
    const resolved = await resolutions();
    await page.reload();
    check(await resolutions() === resolved, 'a reload does not post the token again');
    check(await page.title() === 'Tarnwick · Create your database', `register page title, got "${await page.title()}"`);
    const icon = await page.evaluate(async () => {
      const link = document.querySelector('link[rel=icon]');
      const r = await fetch(link.href);
      return { status: r.status, type: r.headers.get('content-type'), body: await r.text() };
    });
    check(icon.status === 200 && icon.type === 'image/svg+xml' && icon.body.startsWith('<svg'), 'icon served');
    check(await page.getAttribute('#app', 'data-tag') === cfg.customer, 'customer identifier on the page');
    check((await page.textContent('.chip')).includes(cfg.customer), 'customer identifier shown');

    // The page refuses mismatched passwords itself.
    await page.fill('#email', cfg.email);
    await page.fill('#code', '123456');
    await page.fill('#username', cfg.username);
    await page.fill('#password', cfg.password);
    await page.fill('#confirm', cfg.password + 'x');
    await page.click('#register');
    await page.waitForSelector('#status.bad');
    check((await page.textContent('#status')).includes('do not match'), 'mismatch reported');

    await page.click('#send-code');
    await page.waitForFunction(() => document.querySelector('#status').textContent.includes('on its way'));
    check(await page.isDisabled('#send-code'), 'send button held after a code was sent');
    const code = await mailedCode(cfg.email);

    // A wrong code: the server's refusal is shown and the form stays.
    await page.fill('#confirm', cfg.password);
    await page.fill('#code', code === '000000' ? '111111' : '000000');
    await page.click('#register');
    await page.waitForFunction(() =>
      document.querySelector('#status').textContent.includes('The verification code is not correct.'));
    check(!/[\u3400-\u9fff]/.test(await page.textContent('#status')), 'the refusal in the page\'s language');
    check(await page.isVisible('#form'), 'form still shown after a refusal');
    if (cfg.shots) await page.screenshot({ path: path.join(cfg.shots, 'register-refused.png'), fullPage: true });

    await page.fill('#code', code);
    await page.click('#register');
    await page.waitForSelector('#result', { state: 'visible', timeout: 60000 });
    const login = `${cfg.customer}_${cfg.username}`;
    check(await page.textContent('#result-role') === login, 'login role shown');
    check(await page.textContent('#result-db') === login, 'database shown');
    check(await page.textContent('#result-email') === cfg.email, 'address shown');
    const dsn = await mailedDsn(cfg.email);
    check(dsn !== '' && await page.textContent('#result-dsn') === dsn, `connection string shown as mailed: ${dsn}`);
    await page.click('#copy-dsn');
    await page.waitForFunction(() => document.querySelector('#copy-dsn').textContent === 'Copied');
    check(await page.evaluate(() => navigator.clipboard.readText()) === dsn, 'copied connection string');
    check(!(await page.isVisible('#form')), 'form hidden after success');
    if (cfg.shots) await page.screenshot({ path: path.join(cfg.shots, 'register-done.png'), fullPage: true });

    // Landing again: the customer is registered, so the login page leads to the console.
    await land(page);
    check(await page.title() === 'Tarnwick · Welcome back', `login page title, got "${await page.title()}"`);
    check(await page.textContent('#customer') === cfg.customer, 'customer identifier on the login page');
    check(await page.getAttribute('#console-login', 'href') === cfg.consoleUrl, 'console login address');
    if (cfg.shots) await page.screenshot({ path: path.join(cfg.shots, 'login.png'), fullPage: true });

    check(consoleErrors.length === 0, `no script errors: ${consoleErrors.join('; ')}`);
    check(elsewhere.length === 0, `no requests elsewhere: ${elsewhere.join(' ')}`);
    console.log('signup-page: ok');
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(`signup-page: ${e && e.stack ? e.stack : e}`);
  process.exit(1);
});
