'use strict';
// The shared part of the console's browser flows: Debian's chromedriver and headless Chromium driven through npm
// selenium-webdriver (from web/node_modules), sign-in through the real captcha (read by tesseract), a check that the
// browser's console stayed free of errors, screenshots into the build folder and direct API calls to see what the
// server then answers.
//
// A flow is a file "<name>.flow.js" beside this one that exports `async function run(h)`; the CTest case of each
// flow (tests/integration/console_web) starts a freshly seeded server and runs `node harness.js <flow> <json>`
// with {server, consolePath, adminPassword, shots}. A flow throws (through h.check) on the first broken
// expectation; the run prints "<flow>: ok" when every check held.
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const webModules = path.resolve(__dirname, '../../../web/node_modules');
const { Builder, By, Key, until, logging } = require(path.join(webModules, 'selenium-webdriver'));
const chrome = require(path.join(webModules, 'selenium-webdriver/chrome'));

// The server's answer to a wrong captcha, in the languages the flows use.
const CAPTCHA_REFUSED = /Wrong verification code|验证码错误/;
const PASSWORD_REFUSED = /The user does not exist or the password is wrong|用户名不存在或者密码错误/;

function check(condition, what) {
  if (!condition) throw new Error(`check failed: ${what}`);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

async function waitForPort(port, ms) {
  const deadline = Date.now() + ms;
  while (Date.now() < deadline) {
    const open = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (open) return;
    await sleep(50);
  }
  throw new Error(`chromedriver did not listen on ${port}`);
}

// Reads the digits of a captcha picture (a data URL) with tesseract; '' when it reads nothing usable.
function readCaptcha(dataUrl, dir) {
  const file = path.join(dir, `captcha-${process.pid}-${Date.now()}.png`);
  fs.writeFileSync(file, Buffer.from(dataUrl.replace(/^data:image\/png;base64,/, ''), 'base64'));
  try {
    const out = execFileSync('/usr/bin/tesseract',
      [file, 'stdout', '--psm', '7', '-c', 'tessedit_char_whitelist=0123456789'],
      { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    return out.replace(/\D/g, '');
  } finally {
    fs.rmSync(file, { force: true });
  }
}

class Harness {
  constructor(cfg) {
    this.cfg = cfg;
    this.server = cfg.server.replace(/\/$/, '');
    this.consoleUrl = this.server + (cfg.consolePath || '/admin/');
    this.shotsDir = cfg.shots || '';
    this.tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'console-flow-'));
    this.driver = null;
    this.driverProcess = null;
    this.errors = [];
    this.By = By;
    this.until = until;
    this.check = check;
    this.sleep = sleep;
  }

  // chromedriver on a free loopback port, and a fresh Chromium profile.
  async start({ width = 1280, height = 800 } = {}) {
    const port = await freePort();
    this.driverProcess = spawn('/usr/bin/chromedriver', [`--port=${port}`], { stdio: 'ignore' });
    await waitForPort(port, 20000);
    const options = new chrome.Options();
    options.setChromeBinaryPath('/usr/bin/chromium');
    options.addArguments('--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${path.join(this.tmp, 'profile')}`, `--window-size=${width},${height}`);
    const prefs = new logging.Preferences();
    prefs.setLevel(logging.Type.BROWSER, logging.Level.ALL);
    options.setLoggingPrefs(prefs);
    this.driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).forBrowser('chrome')
      .setChromeOptions(options).build();
    await this.driver.manage().setTimeouts({ implicit: 0, pageLoad: 30000, script: 30000 });
    return this.driver;
  }

  async stop() {
    try {
      if (this.driver) await this.driver.quit();
    } catch {
      // the browser may already be gone
    }
    if (this.driverProcess) this.driverProcess.kill('SIGTERM');
    fs.rmSync(this.tmp, { recursive: true, force: true });
  }

  // ---- the API ------------------------------------------------------------------------------------------------
  // Calls a route directly; resolves with {status, headers, body} (body parsed when JSON).
  async api(route, body, token, { method = 'POST', language = 'en' } = {}) {
    const headers = { 'Content-Type': 'application/json', 'Accept-Language': language };
    if (token) headers['x-token'] = token;
    let url = this.server + route;
    let payload;
    if (method === 'GET' || method === 'HEAD') {
      if (body) url += `?${new URLSearchParams(body)}`;
    } else if (body !== undefined) {
      payload = JSON.stringify(body);
    }
    const answer = await fetch(url, { method, headers, body: payload });
    const text = await answer.text();
    let parsed = text;
    try { parsed = JSON.parse(text); } catch { /* not JSON */ }
    return { status: answer.status, headers: answer.headers, body: parsed };
  }

  // A fresh captcha read by OCR: {captchaId, captcha}. Asks for new pictures until one reads as the announced
  // number of digits (what a user does with an unreadable picture).
  async readableCaptcha() {
    for (let i = 0; i < 40; i++) {
      const { body } = await this.api('/base/captcha', {});
      check(body.code === 0, `captcha answered: ${JSON.stringify(body)}`);
      const digits = readCaptcha(body.data.picPath, this.tmp);
      if (digits.length === body.data.captchaLength) return { captchaId: body.data.captchaId, captcha: digits };
    }
    throw new Error('no captcha picture could be read in 40 tries');
  }

  // Signs in through the API as a user does (captcha included); resolves with the login answer's data. A captcha
  // misread is answered as such and a new picture is asked for.
  async signInApi(username, password) {
    for (let i = 0; i < 15; i++) {
      const c = await this.readableCaptcha();
      const { body } = await this.api('/base/login', { username, password, ...c });
      if (body.code === 0) return body.data;
      if (!CAPTCHA_REFUSED.test(body.msg)) {
        throw new Error(`sign-in of ${username} refused: ${body.msg}`);
      }
    }
    throw new Error(`sign-in of ${username}: every captcha was misread`);
  }

  async adminToken() {
    if (!this.adminTokenCache) this.adminTokenCache = (await this.signInApi('admin', this.cfg.adminPassword)).token;
    return this.adminTokenCache;
  }

  // An API call as admin that must succeed; resolves with the envelope's data.
  async adminApi(route, body, options) {
    const { body: answer } = await this.api(route, body, await this.adminToken(), options);
    check(answer && answer.code === 0, `${route} answered ${JSON.stringify(answer)}`);
    return answer.data;
  }

  // A console user made through the API (as admin) holding `roles` (the first is its current one).
  async createUser(username, password, roles = [888]) {
    await this.adminApi('/user/admin_register', { userName: username, passWord: password, nickName: username,
      authorityId: roles[0], authorityIds: roles, enable: 1 });
    return username;
  }

  // ---- the browser --------------------------------------------------------------------------------------------
  async open(hash = '') {
    await this.driver.get(this.consoleUrl + (hash ? `#${hash}` : ''));
  }

  // Opens the console signed in with `token` (written where the console keeps it), at `hash` ("/" by default:
  // the role's default page).
  async signInByToken(token, hash = '/') {
    await this.open('/login');
    await this.driver.executeScript((t) => {
      localStorage.clear();
      localStorage.setItem('x-token', t);
    }, token);
    // A fresh document: nothing of an earlier session stays in the page.
    await this.driver.get('about:blank');
    await this.driver.get(`${this.consoleUrl}#${hash}`);
    await this.waitFor('#side-menu');
  }

  async waitFor(css, ms = 20000) {
    const el = await this.driver.wait(until.elementLocated(By.css(css)), ms, `waiting for ${css}`);
    await this.driver.wait(until.elementIsVisible(el), ms, `waiting for ${css} to show`);
    return el;
  }

  async waitForText(css, re, ms = 20000) {
    let last = '';
    await this.driver.wait(async () => {
      const els = await this.driver.findElements(By.css(css));
      for (const el of els) {
        last = await el.getText().catch(() => '');
        if (re.test(last)) return true;
      }
      return false;
    }, ms, `waiting for ${css} to match ${re}`).catch((e) => {
      throw new Error(`${e.message} (last text: "${last}")`);
    });
    return last;
  }

  async waitForUrl(re, ms = 20000) {
    await this.driver.wait(async () => re.test(await this.driver.getCurrentUrl()), ms, `waiting for address ${re}`);
  }

  // Clicks the visible element matching `css` whose text is `text` (options of a drop-down, menu entries).
  async clickText(css, text, ms = 10000) {
    let target = null;
    await this.driver.wait(async () => {
      for (const el of await this.driver.findElements(By.css(css))) {
        if ((await el.isDisplayed().catch(() => false)) && (await el.getText().catch(() => '')).trim() === text) {
          target = el;
          return true;
        }
      }
      return false;
    }, ms, `waiting for ${css} "${text}"`);
    await this.untilActionable(target);
    await target.click();
  }

  // Waits until `el` stands still over two animation frames and is the element a click at its centre reaches, as a
  // user's click would wait for a menu that is still opening (items move while Element Plus plays its transition).
  async untilActionable(el, ms = 5000) {
    await this.driver.wait(
      () =>
        this.driver.executeScript(
          `const el = arguments[0];
           el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
           return new Promise((done) => requestAnimationFrame(() => {
             const a = el.getBoundingClientRect();
             requestAnimationFrame(() => {
               const b = el.getBoundingClientRect();
               const still = a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;
               const hit = document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2);
               done(still && b.width > 0 && b.height > 0 && !!hit && (hit === el || el.contains(hit)));
             });
           }));`,
          el,
        ),
      ms,
      'waiting for the element to stand still on top',
    );
  }

  // Chooses a language in the drop-down inside `css`.
  async chooseLanguage(css, label) {
    await this.click(`${css} .el-select__wrapper`);
    await this.clickText('.language-options .el-select-dropdown__item', label);
  }

  async exists(css) {
    return (await this.driver.findElements(By.css(css))).length > 0;
  }

  async text(css) {
    return (await this.driver.findElement(By.css(css))).getText();
  }

  async click(css) {
    const el = await this.waitFor(css);
    await this.untilActionable(el);
    await el.click();
    return el;
  }

  // Replaces the field's text as a user does (select all, type over it), so the page sees every change.
  async type(css, value) {
    const el = await this.waitFor(css);
    await el.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
    if (value !== '') await el.sendKeys(value);
    return el;
  }

  // The browser's console entries of level SEVERE since the last call; a flow calls collectConsoleErrors() to
  // fail on any.
  async consoleErrors() {
    const entries = await this.driver.manage().logs().get(logging.Type.BROWSER);
    const severe = entries.filter((e) => e.level.value >= logging.Level.SEVERE.value).map((e) => e.message);
    this.errors.push(...severe);
    return severe;
  }

  async collectConsoleErrors(where = '') {
    await this.consoleErrors();
    check(this.errors.length === 0, `no browser console error${where ? ` (${where})` : ''}: ${this.errors.join(' | ')}`);
  }

  async screenshot(name) {
    if (!this.shotsDir) return '';
    fs.mkdirSync(this.shotsDir, { recursive: true });
    const file = path.join(this.shotsDir, `${name}.png`);
    fs.writeFileSync(file, await this.driver.takeScreenshot(), 'base64');
    return file;
  }
}

async function main() {
  const [flowName, json] = process.argv.slice(2);
  const flow = require(path.join(__dirname, `${flowName}.flow.js`));
  const h = new Harness(JSON.parse(json));
  // A failure picture of an earlier run must not be taken for this one's.
  if (h.shotsDir) fs.rmSync(path.join(h.shotsDir, `${flowName}-failed.png`), { force: true });
  try {
    await h.start(flow.window || {});
    await flow.run(h);
    await h.collectConsoleErrors('at the end');
    console.log(`${flowName}: ok`);
  } catch (e) {
    try {
      await h.screenshot(`${flowName}-failed`);
      const log = await h.driver.manage().logs().get(logging.Type.BROWSER);
      for (const entry of log) console.error(`browser ${entry.level.name}: ${entry.message}`);
    } catch { /* no browser */ }
    console.error(`${flowName}: ${e && e.stack ? e.stack : e}`);
    process.exitCode = 1;
  } finally {
    await h.stop();
  }
}

module.exports = { Harness, check, sleep, readCaptcha, CAPTCHA_REFUSED, PASSWORD_REFUSED };

if (require.main === module) main();
