'use strict';
// The profile page: one's own data saved (read back through the API), the password form checked before sending,
// and a changed password that then signs in while the old one no longer does.
const { PASSWORD_REFUSED } = require('./harness.js');

async function run(h) {
  const { check } = h;
  const oldPassword = 'Profile-old-Pa55';
  const newPassword = 'Profile-new-Pa55';
  await h.createUser('profile_user', oldPassword, [888]);
  const { token } = await h.signInApi('profile_user', oldPassword);

  await h.signInByToken(token);
  await h.click('#user-menu');
  await h.click('#menu-profile');
  await h.waitForUrl(/#\/person$/);
  await h.waitForText('#person-username', /^profile_user$/);

  // Own data.
  await h.type('#person-nick', 'Profile Person');
  await h.type('#person-email', 'not-an-address');
  await h.click('#person-save');
  await h.waitForText('.el-form-item__error', /Not an e-mail address/);
  await h.type('#person-email', 'person@example.org');
  const avatar = `${h.server}/favicon.svg`;
  await h.type('#person-avatar', avatar);
  await h.click('#person-save');
  await h.waitForText('.el-message--success', /Profile saved/);
  const info = (await h.api('/user/getUserInfo', null, token, { method: 'GET' })).body.data.userInfo;
  check(info.nickName === 'Profile Person' && info.email === 'person@example.org' &&
    info.headerImg === avatar, `saved profile: ${JSON.stringify(info)}`);
  await h.screenshot('profile');

  // The password form: a mismatch is caught before anything is sent.
  await h.type('#person-old-password', oldPassword);
  await h.type('#person-new-password', newPassword);
  await h.type('#person-confirm-password', newPassword + 'x');
  await h.click('#person-change-password');
  await h.waitForText('.el-form-item__error', /The two passwords differ/);
  await h.type('#person-confirm-password', newPassword);
  await h.click('#person-change-password');
  await h.waitForText('.el-message--success', /Password changed/);

  // The new password signs in; the old one is refused.
  await h.signInApi('profile_user', newPassword);
  let refused = null;
  try {
    await h.signInApi('profile_user', oldPassword);
  } catch (e) {
    refused = e;
  }
  check(refused && PASSWORD_REFUSED.test(refused.message), `the old password is refused: ${refused && refused.message}`);
}

module.exports = { run };
