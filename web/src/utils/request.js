// The one way the console calls the server. Answers are the server's envelope {code, data, msg}:
// - code 0 resolves with the whole envelope;
// - any other code shows msg and rejects (with an Error carrying `envelope`); a call made with `quiet: true`
//   leaves showing it to its caller (a page with a calm state of its own for a refusal);
// - data.reload === true (token missing, expired or revoked) also ends the session and returns to sign-in.
// A renewed token arrives in the `new-token` answer header and replaces the stored one. Binary answers
// (downloads) resolve with the Blob itself.
import { ElMessage } from 'element-plus';
import { getToken, setToken, getUserId, clearSession } from '@/store/token.js';
import { useAppStore } from '@/store/app.js';

// The API is served by the same server as the console, at its root.
export const apiBase = (import.meta.env.VITE_API_BASE || window.location.origin).replace(/\/$/, '');

// The words the server answers a role refused a route with (code 7, not translated).
export const PERMISSION_DENIED = '权限不足';

export function isPermissionDenied(error) {
  return error?.envelope?.code !== 0 && error?.envelope?.msg === PERMISSION_DENIED;
}

let signingOut = false;

function returnToSignIn() {
  clearSession();
  if (signingOut) return;
  signingOut = true;
  // A full reload drops the routes and stores of the ended session.
  const here = window.location.hash.replace(/^#/, '');
  const redirect = here && !here.startsWith('/login') ? `?redirect=${encodeURIComponent(here)}` : '';
  window.location.hash = `#/login${redirect}`;
  window.location.reload();
}

function takeRenewedToken(headers) {
  const renewed = headers.get('new-token');
  if (!renewed) return;
  const seconds = Number(headers.get('new-expires-at'));
  setToken(renewed, Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 : 0);
}

function fail(msg, envelope) {
  const error = new Error(msg);
  error.envelope = envelope;
  return error;
}

function buildUrl(url, params) {
  const full = new URL(apiBase + url);
  if (params) {
    for (const [k, v] of Object.entries(params)) {
      if (v === undefined || v === null || v === '') continue;
      if (Array.isArray(v)) v.forEach((item) => full.searchParams.append(k, item));
      else full.searchParams.set(k, v);
    }
  }
  return full.toString();
}

function headersFor(extra, body) {
  const headers = { 'Accept-Language': useAppStore().language };
  const token = getToken();
  if (token) headers['x-token'] = token;
  const userId = getUserId();
  if (userId) headers['x-user-id'] = userId;
  if (body !== undefined && !(body instanceof FormData)) headers['Content-Type'] = 'application/json';
  return { ...headers, ...(extra || {}) };
}

function parseEnvelope(text, status) {
  try {
    return JSON.parse(text);
  } catch {
    return { code: -1, data: null, msg: status >= 500 ? `Server error (${status})` : `Unexpected answer (${status})` };
  }
}

function settle(envelope, status, quiet = false) {
  if (envelope && envelope.data && envelope.data.reload === true) {
    if (envelope.msg) ElMessage.error(envelope.msg);
    returnToSignIn();
    throw fail(envelope.msg || 'signed out', envelope);
  }
  if (!envelope || envelope.code !== 0) {
    const msg = (envelope && envelope.msg) || `Request failed (${status})`;
    if (!quiet) ElMessage.error(msg);
    throw fail(msg, envelope);
  }
  return envelope;
}

// Uploads that report progress go through XMLHttpRequest, which has upload events.
function withProgress({ url, method, body, headers, params, responseType, onUploadProgress }) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open(method.toUpperCase(), buildUrl(url, params));
    for (const [k, v] of Object.entries(headers)) xhr.setRequestHeader(k, v);
    if (responseType === 'blob') xhr.responseType = 'blob';
    xhr.upload.onprogress = (e) => onUploadProgress(e);
    xhr.onerror = () => reject(fail('Network error', null));
    xhr.onload = () => {
      const renewed = xhr.getResponseHeader('new-token');
      if (renewed) takeRenewedToken({ get: (n) => xhr.getResponseHeader(n) });
      if (responseType === 'blob' && !(xhr.getResponseHeader('content-type') || '').includes('application/json')) {
        resolve(xhr.response);
        return;
      }
      const text = responseType === 'blob' ? null : xhr.responseText;
      const done = (t) => {
        try {
          resolve(settle(parseEnvelope(t, xhr.status), xhr.status));
        } catch (e) {
          reject(e);
        }
      };
      if (text === null) xhr.response.text().then(done, reject);
      else done(text);
    };
    xhr.send(body);
  });
}

export default async function request({
  url,
  method = 'post',
  data,
  params,
  headers,
  responseType,
  onUploadProgress,
  quiet = false,
}) {
  const upper = method.toUpperCase();
  // GET and HEAD carry no body: their data travels as query parameters.
  const bodyless = upper === 'GET' || upper === 'HEAD';
  const query = bodyless ? { ...(data || {}), ...(params || {}) } : params;
  let body;
  if (!bodyless && data !== undefined) body = data instanceof FormData ? data : JSON.stringify(data);
  const allHeaders = headersFor(headers, body);

  if (onUploadProgress) {
    return withProgress({ url, method: upper, body, headers: allHeaders, params: query, responseType, onUploadProgress });
  }

  let answer;
  try {
    answer = await fetch(buildUrl(url, query), { method: upper, headers: allHeaders, body });
  } catch (e) {
    const msg = `Network error: ${e.message}`;
    ElMessage.error(msg);
    throw fail(msg, null);
  }
  takeRenewedToken(answer.headers);
  const type = answer.headers.get('content-type') || '';
  if (responseType === 'blob' && !type.includes('application/json')) {
    if (!answer.ok) {
      const msg = `Download failed (${answer.status})`;
      ElMessage.error(msg);
      throw fail(msg, null);
    }
    return answer.blob();
  }
  return settle(parseEnvelope(await answer.text(), answer.status), answer.status, quiet);
}
