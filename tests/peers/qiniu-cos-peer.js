'use strict';
// A stand-in for Qiniu Kodo (region query, form upload, resource delete) and Tencent COS (object PUT, GET,
// DELETE) that checks every request's token or signature with the vendors' own library code, keeps objects in
// memory and serves them back. The service is told by the Host header; the same handler answers on plain HTTP
// (--port, printed as "listening on port N") and, with --tls-cert/--tls-key, on HTTPS (--tls-port).
//
// Arguments: --qiniu '{"accessKey","secretKey","bucket"}' --cos '{"secretId","secretKey","bucket","region"}'
//            [--region-up HOST] [--region-rs HOST] [--tls-cert F --tls-key F --tls-port N] [--port N]
// Control (Host 127.0.0.1): GET /__requests, POST /__refuse {"refuse": true|false}, POST /__reset
// Stored objects are served at GET /qiniu/<key> and GET /cos/<object name> (Host 127.0.0.1, no signature).
const fs = require('fs');
const https = require('https');
const Busboy = require('busboy');
const qiniu = require('qiniu');
const cosUtil = require('cos-nodejs-sdk-v5/sdk/util');
const { parseArgs, readBody, answer, listen } = require('./peer-util');

const args = parseArgs(process.argv.slice(2));
const qn = JSON.parse(args.qiniu || '{}');
const cos = JSON.parse(args.cos || '{}');
const regionUp = args['region-up'] || 'up-peer.qiniup.com';
const regionRs = args['region-rs'] || 'rs-peer.qiniuapi.com';
const cosHost = `${cos.bucket}.cos.${cos.region}.myqcloud.com`;

let requests = [];
let refuse = false;
const qiniuObjects = new Map();
const cosObjects = new Map();

function hostOf(req) {
  return String(req.headers.host || '').replace(/:\d+$/, '');
}

function qiniuError(res, status, error) {
  answer(res, status, { error }, { 'Content-Type': 'application/json', 'X-Reqid': 'peer-req' });
}

function cosError(res, status, code, message) {
  const xml = `<?xml version='1.0' encoding='utf-8' ?>\n<Error>\n\t<Code>${code}</Code>\n\t<Message>${message}</Message>\n` +
    `\t<RequestId>peer-req</RequestId>\n</Error>`;
  answer(res, status, xml, { 'Content-Type': 'application/xml' });
}

// ---- Qiniu ---------------------------------------------------------------------------------------------------

// An upload token "<ak>:<sign>:<policy>" signed over the encoded policy; the scope names the bucket and the
// deadline lies ahead.
function checkUploadToken(token) {
  const parts = String(token || '').split(':');
  if (parts.length !== 3) return 'bad token';
  const [ak, sign, encodedPolicy] = parts;
  if (ak !== qn.accessKey) return 'bad token';
  const expected = qiniu.util.base64ToUrlSafe(qiniu.util.hmacSha1(encodedPolicy, qn.secretKey));
  if (sign !== expected) return 'bad token';
  let policy;
  try { policy = JSON.parse(qiniu.util.urlSafeBase64Decode(encodedPolicy)); } catch (e) { return 'bad token'; }
  if (policy.scope !== qn.bucket) return 'incorrect region, please use up-peer';
  if (!(policy.deadline > Date.now() / 1000)) return 'expired token';
  return null;
}

function parseForm(req) {
  return new Promise((resolve, reject) => {
    const fields = {};
    let file = null;
    const bb = new Busboy({ headers: req.headers, limits: { fileSize: 64 * 1024 * 1024 } });
    bb.on('field', (name, value) => { fields[name] = value; });
    bb.on('file', (name, stream, filename) => {
      const chunks = [];
      stream.on('data', (c) => chunks.push(c));
      stream.on('end', () => { file = { name, filename, content: Buffer.concat(chunks) }; });
    });
    bb.on('finish', () => resolve({ fields, file }));
    bb.on('error', reject);
    req.pipe(bb);
  });
}

async function qiniuUpload(req, res, record) {
  if (req.method !== 'POST' || !String(req.headers['content-type'] || '').startsWith('multipart/form-data')) {
    return qiniuError(res, 400, 'invalid multipart format');
  }
  const { fields, file } = await parseForm(req);
  record.fields = fields;
  if (!file || file.name !== 'file') return qiniuError(res, 400, 'file is not specified in multipart');
  record.filename = file.filename;
  const bad = checkUploadToken(fields.token);
  if (bad) return qiniuError(res, 401, bad);
  record.verified = true;
  if (refuse) return qiniuError(res, 403, 'no permission to put the file');
  const key = fields.key;
  qiniuObjects.set(key, file.content);
  return answer(res, 200, { hash: 'peer-' + file.content.length, key }, { 'Content-Type': 'application/json' });
}

// A region query: the bucket's hosts, as the service lists them.
function qiniuQuery(req, res, url) {
  if (req.method !== 'GET' || url.pathname !== '/v4/query') return qiniuError(res, 404, 'not found');
  if (url.searchParams.get('ak') !== qn.accessKey || url.searchParams.get('bucket') !== qn.bucket) {
    return qiniuError(res, 631, 'no such bucket');
  }
  const d = (...hosts) => ({ domains: hosts });
  return answer(res, 200, {
    hosts: [{
      region: 'z9', ttl: 86400,
      up: d(regionUp, 'up-backup.qiniup.com'), io: d('iovip-peer.qiniuio.com'), rs: d(regionRs),
      rsf: d('rsf-peer.qiniuapi.com'), api: d('api-peer.qiniuapi.com'), uc: d('uc.qiniuapi.com'),
      s3: { domains: ['s3-peer.qiniucs.com'], region_alias: 'peer-1' },
    }],
  }, { 'Content-Type': 'application/json' });
}

// A resource request signed "Qiniu <ak>:<sign>" over method, path, host, content type, X-Qiniu-* headers and a
// form body; X-Qiniu-Date within 15 minutes.
async function qiniuManage(req, res, url, record) {
  const body = await readBody(req);
  const auth = String(req.headers.authorization || '');
  const m = /^Qiniu ([^:]+):/.exec(auth);
  if (!m || m[1] !== qn.accessKey) return qiniuError(res, 401, 'bad token');
  const date = String(req.headers['x-qiniu-date'] || '');
  const dm = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(date);
  if (!dm || Math.abs(Date.UTC(+dm[1], dm[2] - 1, +dm[3], +dm[4], +dm[5], +dm[6]) - Date.now()) > 15 * 60 * 1000) {
    return qiniuError(res, 403, 'request time too skewed');
  }
  const signedHeaders = {};
  for (const [k, v] of Object.entries(req.headers)) if (k.toLowerCase().startsWith('x-qiniu-')) signedHeaders[k] = v;
  const scheme = req.socket.encrypted ? 'https' : 'http';
  const expected = qiniu.util.generateAccessTokenV2(new qiniu.auth.digest.Mac(qn.accessKey, qn.secretKey),
    `${scheme}://${req.headers.host}${req.url}`, req.method, req.headers['content-type'], body.toString('utf8'),
    signedHeaders);
  if (expected !== auth) return qiniuError(res, 401, 'bad token');
  record.verified = true;
  if (refuse) return qiniuError(res, 403, 'no permission');
  const dm2 = /^\/delete\/([A-Za-z0-9_=-]+)$/.exec(url.pathname);
  if (req.method !== 'POST' || !dm2) return qiniuError(res, 404, 'not found');
  const entry = qiniu.util.urlSafeBase64Decode(dm2[1]);
  const sep = entry.indexOf(':');
  const bucket = entry.slice(0, sep);
  const key = entry.slice(sep + 1);
  record.entry = { bucket, key };
  if (bucket !== qn.bucket) return qiniuError(res, 631, 'no such bucket');
  if (!qiniuObjects.has(key)) return qiniuError(res, 612, 'no such file or directory');
  qiniuObjects.delete(key);
  return answer(res, 200, '', { 'Content-Type': 'application/json' });
}

// ---- Tencent COS ---------------------------------------------------------------------------------------------

function parseCosAuth(value) {
  const out = {};
  for (const part of String(value || '').split('&')) {
    const i = part.indexOf('=');
    if (i > 0) out[part.slice(0, i)] = part.slice(i + 1);
  }
  return out;
}

// Recomputes the signature with the SDK's own code over the headers and parameters the client listed.
function checkCosSignature(req, url) {
  const a = parseCosAuth(req.headers.authorization);
  if (a['q-sign-algorithm'] !== 'sha1' || !a['q-signature']) return ['AccessDenied', 'Access Denied.'];
  if (a['q-ak'] !== cos.secretId) return ['InvalidAccessKeyId', 'The access key Id format you provided is invalid.'];
  const [start, end] = String(a['q-key-time'] || '').split(';').map(Number);
  const now = Date.now() / 1000;
  if (!(start <= now + 60 && now <= end) || a['q-sign-time'] !== a['q-key-time']) {
    return ['AccessDenied', 'Request has expired'];
  }
  const headerList = (a['q-header-list'] || '').split(';').filter(Boolean);
  if (!headerList.includes('host')) return ['AccessDenied', 'Host must be signed.'];
  const headers = {};
  for (const name of headerList) {
    if (req.headers[name] === undefined) return ['SignatureDoesNotMatch', `Signed header ${name} is missing.`];
    headers[name] = req.headers[name];
  }
  const query = {};
  for (const name of (a['q-url-param-list'] || '').split(';').filter(Boolean)) query[name] = url.searchParams.get(name) || '';
  const expected = cosUtil.getAuth({
    SecretId: cos.secretId, SecretKey: cos.secretKey, Method: req.method,
    Pathname: decodeURIComponent(url.pathname), Query: query, Headers: headers, KeyTime: a['q-key-time'],
  });
  if (expected !== req.headers.authorization) {
    return ['SignatureDoesNotMatch', 'The Signature you specified is invalid.'];
  }
  return null;
}

async function cosObject(req, res, url, record) {
  const body = await readBody(req);
  const bad = checkCosSignature(req, url);
  if (bad) return cosError(res, 403, bad[0], bad[1]);
  record.verified = true;
  if (refuse) return cosError(res, 403, 'AccessDenied', 'Access Denied.');
  const name = decodeURIComponent(url.pathname).slice(1);
  record.object = name;
  if (req.method === 'PUT') {
    if (Number(req.headers['content-length']) !== body.length) return cosError(res, 400, 'IncompleteBody', 'short body');
    cosObjects.set(name, { content: body, type: req.headers['content-type'] });
    return answer(res, 200, '', { ETag: `"peer-${body.length}"` });
  }
  if (req.method === 'DELETE') {
    // As the service does: deleting an object that is not there succeeds too.
    cosObjects.delete(name);
    res.writeHead(204);
    return res.end();
  }
  if (req.method === 'GET') {
    if (!cosObjects.has(name)) return cosError(res, 404, 'NoSuchKey', 'The specified key does not exist.');
    return serveStored(res, cosObjects, name);
  }
  return cosError(res, 405, 'MethodNotAllowed', 'The specified method is not allowed.');
}

// ---- dispatch ------------------------------------------------------------------------------------------------

function serveStored(res, map, name) {
  const v = map.get(name);
  if (!v) return answer(res, 404, 'no such object');
  const content = Buffer.isBuffer(v) ? v : v.content;
  res.writeHead(200, { 'Content-Length': content.length, 'Content-Type': 'application/octet-stream' });
  return res.end(content);
}

async function handle(req, res) {
  const host = hostOf(req);
  const url = new URL(req.url, 'http://placeholder');
  if (host === '127.0.0.1') {
    const body = await readBody(req);
    if (url.pathname === '/__requests') return answer(res, 200, requests);
    if (url.pathname === '/__refuse') { refuse = !!JSON.parse(body).refuse; return answer(res, 200, {}); }
    if (url.pathname === '/__reset') {
      requests = []; refuse = false; qiniuObjects.clear(); cosObjects.clear();
      return answer(res, 200, {});
    }
    if (url.pathname.startsWith('/qiniu/')) return serveStored(res, qiniuObjects, decodeURIComponent(url.pathname.slice(7)));
    if (url.pathname.startsWith('/cos/')) return serveStored(res, cosObjects, decodeURIComponent(url.pathname.slice(5)));
    return answer(res, 404, 'unknown control path');
  }
  const record = { host, method: req.method, path: req.url, tls: !!req.socket.encrypted, verified: false };
  requests.push(record);
  if (host === cosHost) return cosObject(req, res, url, record);
  if (host === 'uc.qiniuapi.com') return qiniuQuery(req, res, url);
  if (/^up(load)?[-.]/.test(host)) return qiniuUpload(req, res, record);
  if (/^rs[-.]/.test(host)) return qiniuManage(req, res, url, record);
  return answer(res, 404, `no service at ${host}`);
}

if (args['tls-cert']) {
  const server = https.createServer({ cert: fs.readFileSync(args['tls-cert']), key: fs.readFileSync(args['tls-key']) },
    (req, res) => handle(req, res).catch((err) => {
      console.error(err);
      if (!res.headersSent) answer(res, 500, String(err && err.message));
    }));
  // The plain port is announced once both are open.
  server.listen(Number(args['tls-port']), '127.0.0.1', () => listen(handle, args.port));
} else {
  listen(handle, args.port);
}
