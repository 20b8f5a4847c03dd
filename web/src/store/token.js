// The session token as the browser keeps it (localStorage, so it survives a reload and is shared by tabs).
// Key names are part of the browser tests' contract: a test signs in by writing "x-token" itself.
export const TOKEN_KEY = 'x-token';
export const EXPIRES_KEY = 'x-token-expires-at'; // milliseconds since the epoch, when known
export const USER_ID_KEY = 'x-user-id';

export function getToken() {
  return localStorage.getItem(TOKEN_KEY) || '';
}

// `expiresAtMs`: the login answer's expiresAt (milliseconds) or new-expires-at (seconds) × 1000.
export function setToken(token, expiresAtMs) {
  localStorage.setItem(TOKEN_KEY, token);
  if (expiresAtMs) localStorage.setItem(EXPIRES_KEY, String(expiresAtMs));
  else localStorage.removeItem(EXPIRES_KEY);
}

export function getUserId() {
  return localStorage.getItem(USER_ID_KEY) || '';
}

export function setUserId(id) {
  if (id) localStorage.setItem(USER_ID_KEY, String(id));
  else localStorage.removeItem(USER_ID_KEY);
}

export function clearSession() {
  localStorage.removeItem(TOKEN_KEY);
  localStorage.removeItem(EXPIRES_KEY);
  localStorage.removeItem(USER_ID_KEY);
}
