'use strict';
// Signing in for real: the captcha picture read by OCR, a wrong captcha and a wrong password refused with the
// server's messages, the role's default page after sign-in, the language switch, and sign-out revoking the token.
const { readCaptcha, CAPTCHA_REFUSED, PASSWORD_REFUSED } = require('./harness.js');

// Fills the form with the digits read from the picture on the page (`alter` changes them on purpose) and submits;
// resolves with the refusal shown, or '' when the console left the sign-in page.
async function attempt(h, password, alter = false) {
  let img = await h.waitFor('#login-captcha-img');
  let digits = readCaptcha(await img.getAttribute('src'), h.tmp);
  // A picture the OCR cannot read as four digits: click it for another, as a user does.
  for (let i = 0; i < 20 && digits.length !== 4; i++) {
    const old = await img.getAttribute('src');
    await img.click();
    await h.driver.wait(async () => (await img.getAttribute('src')) !== old, 10000, 'a new captcha picture');
    digits = readCaptcha(await img.getAttribute('src'), h.tmp);
  }
  h.check(digits.length === 4, 'a readable captcha picture');
  img = await h.waitFor('#login-captcha-img');
  if (alter) digits = digits.split('').map((d) => String((Number(d) + 5) % 10)).join('');
  await h.type('#login-username', 'admin');
  await h.type('#login-password', password);
  await h.type('#login-captcha', digits);
  const before = await img.getAttribute('src');
  await h.click('#login-submit');
  await h.driver.wait(async () => {
    if (!/#\/login/.test(await h.driver.getCurrentUrl())) return true;
    if (!(await h.exists('#login-error'))) return false;
    // A refusal draws a new picture: wait for it so the next attempt reads the new one.
    const now = await (await h.driver.findElement(h.By.css('#login-captcha-img'))).getAttribute('src');
    return now !== before;
  }, 20000, 'the sign-in answer');
  if (!/#\/login/.test(await h.driver.getCurrentUrl())) return '';
  return h.text('#login-error');
}

async function run(h) {
  const { check } = h;
  await h.open();
  await h.waitForUrl(/#\/login/);
  await h.waitFor('#login-captcha-img');
  check(/Sign in/.test(await h.text('.login__title')), 'the sign-in page in English');
  await h.screenshot('sign-in');

  // The form checks itself before anything is sent.
  await h.click('#login-submit');
  await h.waitForText('.el-form-item__error', /Enter your user name/);

  // A click on the picture draws a new one.
  const first = await (await h.waitFor('#login-captcha-img')).getAttribute('src');
  await h.click('#login-captcha-img');
  await h.driver.wait(async () =>
    (await (await h.driver.findElement(h.By.css('#login-captcha-img'))).getAttribute('src')) !== first, 10000,
  'a new captcha picture');

  const wrongCaptcha = await attempt(h, h.cfg.adminPassword, true);
  check(CAPTCHA_REFUSED.test(wrongCaptcha), `a wrong captcha is refused with its message, got "${wrongCaptcha}"`);
  await h.screenshot('sign-in-wrong-captcha');

  // A wrong password: pictures the OCR misread are refused as captchas; a user asks for another and tries again.
  let refusal = '';
  for (let i = 0; i < 15 && !PASSWORD_REFUSED.test(refusal); i++) {
    refusal = await attempt(h, 'not-the-password');
    check(refusal !== '', 'a wrong password never signs in');
    check(PASSWORD_REFUSED.test(refusal) || CAPTCHA_REFUSED.test(refusal), `refusal: ${refusal}`);
  }
  check(PASSWORD_REFUSED.test(refusal), `a wrong password is refused with its message, got "${refusal}"`);

  let signedIn = false;
  for (let i = 0; i < 15 && !signedIn; i++) {
    const r = await attempt(h, h.cfg.adminPassword);
    check(r === '' || CAPTCHA_REFUSED.test(r), `sign-in refused: ${r}`);
    signedIn = r === '';
  }
  check(signedIn, 'signed in');
  // The seeded administrator role opens the dashboard first.
  await h.waitForUrl(/#\/dashboard$/);
  await h.waitForText('#dashboard-welcome', /Welcome/);
  const token = await h.driver.executeScript(() => localStorage.getItem('x-token'));
  check(token && token.split('.').length === 3, 'the token is kept in the browser');
  await h.screenshot('dashboard-after-sign-in');

  // The language switch changes the console's texts, and is kept for the next visit.
  await h.waitForText('#side-menu [data-menu="dashboard"]', /^Dashboard$/);
  await h.chooseLanguage('#language-switch', '中文');
  await h.waitForText('#side-menu [data-menu="dashboard"]', /^仪表盘$/);
  await h.waitForText('#dashboard-welcome', /欢迎/);
  const kept = await h.driver.executeScript(() => localStorage.getItem('console-language'));
  check(kept === 'zh', `the language is kept, got ${kept}`);
  await h.screenshot('dashboard-zh');
  await h.chooseLanguage('#language-switch', 'English');
  await h.waitForText('#side-menu [data-menu="dashboard"]', /^Dashboard$/);

  // Sign-out: back to the sign-in page, and the server refuses the token from then on.
  check((await h.api('/user/getUserInfo', null, token, { method: 'GET' })).body.code === 0, 'token valid before');
  await h.click('#user-menu');
  await h.click('#menu-sign-out');
  await h.waitForUrl(/#\/login/);
  await h.waitFor('#login-captcha-img');
  check(!(await h.driver.executeScript(() => localStorage.getItem('x-token'))), 'the token is gone from the browser');
  const after = (await h.api('/user/getUserInfo', null, token, { method: 'GET' })).body;
  check(after.code !== 0 && after.data && after.data.reload === true, `the revoked token is refused: ${JSON.stringify(after)}`);
}

module.exports = { run };
