'use strict';
// Button rights on an access page: once an operator declares the button `delete` on the users menu, only roles
// granted it see the users page's delete buttons; the page's other buttons, which the menu does not declare, stay
// for everyone who has the page. Granting the button to the role shows them at its next sign-in.
const { declareButtons, grantButtons, grantMenus, grantApis } = require('./menus.js');

const READER = { id: 7002, user: 'user_reader', password: 'User-reader-Pa55' };

// Opens the users page and waits until the reader's row (which every caller here may list) is shown.
async function openUsers(h, token) {
  await h.signInByToken(token, '/admin/user');
  await h.waitFor(`[data-test="user-roles-${READER.user}"]`);
}

async function deleteButtons(h) {
  return (await h.driver.findElements(h.By.css('[data-test^="user-delete-"]'))).length;
}

async function run(h) {
  const { check } = h;
  const users = await declareButtons(h, 'user', [{ name: 'delete', desc: 'delete users' }]);
  const button = users.menuBtn.find((b) => b.name === 'delete');
  check(button, 'the users menu keeps the declared button');
  await grantButtons(h, 888, users.ID, [button.ID]);

  // A role with the users page (and the routes it reads) but without the button.
  await h.adminApi('/authority/createAuthority', { authorityId: READER.id, authorityName: 'User reader', parentId: 0 });
  await grantMenus(h, READER.id, [Number(users.parentId), users.ID]);
  await grantApis(h, READER.id, [{ path: '/user/getUserList', method: 'POST' },
    { path: '/authority/getAuthorityList', method: 'POST' }]);
  await h.createUser(READER.user, READER.password, [READER.id]);

  // The administrator holds it: one delete button per listed user.
  await openUsers(h, await h.adminToken());
  const rows = await h.driver.findElements(h.By.css('[data-test^="user-roles-"]'));
  check(rows.length >= 2, `users listed: ${rows.length}`);
  check(await deleteButtons(h) === rows.length, 'the administrator sees a delete button on every row');

  // The reader does not; the buttons the menu does not declare are still there.
  const reader = (await h.signInApi(READER.user, READER.password)).token;
  await openUsers(h, reader);
  check(await deleteButtons(h) === 0, 'the reader sees no delete button');
  check(await h.exists('[data-test="user-add"]'), 'an undeclared button (add) is not restricted');
  check(await h.exists(`[data-test="user-set-roles-${READER.user}"]`),
    'an undeclared button (setRoles) is not restricted');
  await h.screenshot('button-rights-without-delete');

  // Granted, the reader sees them after signing in again (the menus are read at sign-in).
  await grantButtons(h, READER.id, users.ID, [button.ID]);
  await openUsers(h, reader);
  check(await deleteButtons(h) > 0, 'the reader sees the delete buttons once granted');
  await h.screenshot('button-rights-with-delete');
}

module.exports = { run };
