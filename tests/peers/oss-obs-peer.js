'use strict';
// A stand-in for Aliyun OSS and Huawei OBS object storage. Every signed request's Authorization header is
// recomputed with the vendor library's own signing code (ali-oss for "OSS ...", esdk-obs-nodejs for "OBS ..." and
// its S3-compatible "AWS ..." form used path-style) from the credentials the peer knows; objects are kept in
// memory. Unsigned GETs read objects (a public-read bucket). Virtual-hosted requests name the bucket in the host
// name; requests to an IP address or localhost name it in the path.
//
// Arguments: --credentials '[{"id":..,"secret":..}]' [--port N] [--tls-cert FILE --tls-key FILE [--tls-port N]]
//            With a certificate it also serves HTTPS and prints "tls on port M" before "listening on port N".
// Control:   GET /__peer/requests, GET /__peer/objects, POST /__peer/reset
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const OSS = require('ali-oss');
const ObsUtils = require('esdk-obs-nodejs/lib/utils');
const ObsLog = require('esdk-obs-nodejs/lib/log');
const { parseArgs, readBody, answer } = require('./peer-util');

const args = parseArgs(process.argv.slice(2));
const credentials = JSON.parse(args.credentials || '[]');
const REQUEST_ID = '0000PEER';

let requests = [];
let objects = new Map(); // "bucket/key" -> {bucket, key, body, contentType}

// The names the OBS signature uses, in its own form and in the S3-compatible one.
const obsStyles = {
  OBS: { signature: 'obs', headerPrefix: 'x-obs-', headerMetaPrefix: 'x-obs-meta-', authPrefix: 'OBS', stsToken: 'x-obs-security-token' },
  AWS: { signature: 'v2', headerPrefix: 'x-amz-', headerMetaPrefix: 'x-amz-meta-', authPrefix: 'AWS', stsToken: 'x-amz-security-token' },
};

function errorXml(res, status, code, message, extra = '') {
  const body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${message}</Message>` +
    `<RequestId>${REQUEST_ID}</RequestId>${extra}</Error>`;
  answer(res, status, body, { 'Content-Type': 'application/xml' });
}

function isPathStyle(host) {
  return host === 'localhost' || /^[0-9]+(\.[0-9]+){3}$/.test(host);
}

// {bucket, key} of a request: the key decoded from the path.
function locate(req, url) {
  const host = (req.headers.host || '').replace(/:\d+$/, '');
  const path = url.pathname;
  if (isPathStyle(host)) {
    const rest = path.slice(1);
    const slash = rest.indexOf('/');
    if (slash < 0) return { bucket: decodeURIComponent(rest), key: '', pathStyle: true };
    return { bucket: decodeURIComponent(rest.slice(0, slash)), key: decodeURIComponent(rest.slice(slash + 1)), pathStyle: true };
  }
  return { bucket: host.split('.')[0], key: decodeURIComponent(path.slice(1)), pathStyle: false };
}

function dateIsFresh(text) {
  const t = Date.parse(text || '');
  return !Number.isNaN(t) && Math.abs(Date.now() - t) <= 15 * 60 * 1000;
}

// Returns null when the signature holds, else [status, code, message].
function verifyAliyun(req, url, where, id, signature) {
  const cred = credentials.find((c) => c.id === id);
  if (!cred) return [403, 'InvalidAccessKeyId', 'The OSS Access Key Id you provided does not exist in our records.'];
  if (!dateIsFresh(req.headers['x-oss-date'] || req.headers.date)) return [403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.'];
  const client = new OSS({ accessKeyId: cred.id, accessKeySecret: cred.secret, endpoint: 'oss-cn-hangzhou.aliyuncs.com' });
  const resource = client._getResource({ bucket: where.bucket, object: where.key });
  const subres = {};
  for (const [k, v] of url.searchParams) subres[k] = v;
  const expected = client.authorization(req.method, resource, Object.keys(subres).length ? subres : undefined, { ...req.headers });
  if (expected !== `OSS ${id}:${signature}`) return [403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided. Check your key and signing method.'];
  return null;
}

function verifyObs(req, url, where, prefix, id, signature) {
  const cred = credentials.find((c) => c.id === id);
  if (!cred) return [403, 'InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  if (!dateIsFresh(req.headers.date)) return [403, 'RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.'];
  if ((prefix === 'AWS') !== where.pathStyle) return [403, 'AccessDenied', `the ${prefix} signature does not fit this addressing style`];
  const util = new ObsUtils(new ObsLog());
  util.ak = cred.id;
  util.sk = cred.secret;
  const headers = {};
  for (const [name, value] of Object.entries(req.headers)) {
    const canonical = { 'content-md5': 'Content-MD5', 'content-type': 'Content-Type', date: 'Date' }[name];
    headers[canonical || name] = value;
  }
  const opt = {
    method: req.method,
    headers,
    uri: util.encodeURIWithSafe(`/${where.bucket}/${where.key}`, '/'),
    urlPath: url.search,
  };
  util.doAuth(opt, 'peer', obsStyles[prefix]);
  if (opt.headers.Authorization !== req.headers.authorization) return [403, 'SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided. Check your key and signing method.'];
  return null;
}

async function handle(req, res) {
  const body = await readBody(req);
  const url = new URL(req.url, 'http://placeholder');
  if (url.pathname === '/__peer/requests' && req.method === 'GET') return answer(res, 200, requests);
  if (url.pathname === '/__peer/objects' && req.method === 'GET') {
    return answer(res, 200, [...objects.values()].map((o) => ({
      bucket: o.bucket, key: o.key, size: o.body.length, contentType: o.contentType,
      md5: crypto.createHash('md5').update(o.body).digest('hex'),
    })));
  }
  if (url.pathname === '/__peer/reset' && req.method === 'POST') { requests = []; objects = new Map(); return answer(res, 200, {}); }

  const where = locate(req, url);
  const record = { method: req.method, host: req.headers.host, path: req.url, bucket: where.bucket, key: where.key, scheme: req.socket.encrypted ? 'https' : 'http', vendor: null, verified: false };
  requests.push(record);
  const id = `${where.bucket}/${where.key}`;

  const auth = req.headers.authorization;
  if (!auth) {
    if (req.method !== 'GET') return errorXml(res, 403, 'AccessDenied', 'Anonymous access is forbidden for this operation.');
    const o = objects.get(id);
    if (!o) return errorXml(res, 404, 'NoSuchKey', 'The key does not exist.');
    res.writeHead(200, { 'Content-Length': o.body.length, 'Content-Type': o.contentType || 'application/octet-stream' });
    return res.end(o.body);
  }
  const m = /^(OSS|OBS|AWS) ([^:]+):(.+)$/.exec(auth);
  if (!m) return errorXml(res, 403, 'AccessDenied', 'Authorization header is malformed.');
  record.vendor = m[1] === 'OSS' ? 'aliyun' : `obs-${m[1]}`;
  const failure = m[1] === 'OSS' ? verifyAliyun(req, url, where, m[2], m[3]) : verifyObs(req, url, where, m[1], m[2], m[3]);
  if (failure) return errorXml(res, ...failure);
  record.verified = true;

  if (!where.key) return errorXml(res, 400, 'InvalidRequest', 'Only object operations are served here.');
  switch (req.method) {
    case 'PUT': {
      const md5 = req.headers['content-md5'];
      if (md5 !== undefined && md5 !== crypto.createHash('md5').update(body).digest('base64')) {
        return errorXml(res, 400, 'InvalidDigest', 'The Content-MD5 you sent does not match the body received.');
      }
      if (req.headers['content-length'] !== String(body.length)) return errorXml(res, 400, 'IncompleteBody', 'The body is not as long as Content-Length says.');
      objects.set(id, { bucket: where.bucket, key: where.key, body, contentType: req.headers['content-type'] || '' });
      const etag = `"${crypto.createHash('md5').update(body).digest('hex').toUpperCase()}"`;
      return answer(res, 200, '', { ETag: etag, 'x-oss-request-id': REQUEST_ID, 'x-obs-request-id': REQUEST_ID });
    }
    case 'DELETE':
      objects.delete(id); // a missing key is no error
      res.writeHead(204, { 'x-oss-request-id': REQUEST_ID });
      return res.end();
    case 'GET': {
      const o = objects.get(id);
      if (!o) return errorXml(res, 404, 'NoSuchKey', 'The key does not exist.');
      res.writeHead(200, { 'Content-Length': o.body.length, 'Content-Type': o.contentType || 'application/octet-stream' });
      return res.end(o.body);
    }
    default:
      return errorXml(res, 405, 'MethodNotAllowed', 'The method is not allowed on this resource.');
  }
}

function serve(server, port, line) {
  return new Promise((resolve) => server.listen(Number(port || 0), '127.0.0.1', () => {
    console.log(`${line} ${server.address().port}`);
    resolve();
  }));
}

function wrap(req, res) {
  handle(req, res).catch((err) => {
    console.error(err);
    if (!res.headersSent) errorXml(res, 500, 'InternalError', String(err && err.message));
  });
}

async function main() {
  if (args['tls-cert']) {
    const tls = https.createServer({ cert: fs.readFileSync(args['tls-cert']), key: fs.readFileSync(args['tls-key']) }, wrap);
    await serve(tls, args['tls-port'], 'tls on port');
  }
  await serve(http.createServer(wrap), args.port, 'listening on port');
  for (const sig of ['SIGTERM', 'SIGINT']) process.on(sig, () => process.exit(0));
}

main().catch((e) => { console.error(e); process.exit(1); });
