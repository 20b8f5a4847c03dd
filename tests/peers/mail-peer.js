'use strict';
// A stand-in for Aliyun DirectMail's SingleSendMail (signature version 1.0). It re-signs every request with
// @alicloud/pop-core's own RPC client and compares: the client under test must produce the same signature and the
// same address ("/?Signature=<sig>&<canonical query>"). Verified mails are recorded.
//
// Arguments: --access-key-id ID --access-key-secret SECRET [--port N]
// Control:   GET /__mails, GET /__requests, POST /__script {status, body} (answers the next mail request)
const http = require('http');
const RPCClient = require('@alicloud/pop-core');
const { parseArgs, readBody, answer, listen } = require('./peer-util');

const args = parseArgs(process.argv.slice(2));
let mails = [];
let requests = [];
let scripts = [];
const nonces = new Set();

// pop-core signs and sends; a capture server on a second port keeps the address it would request.
let captured = null;
const capture = http.createServer((req, res) => {
  captured = req.url;
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end('{}');
});

async function referenceAddress(params, version) {
  const client = new RPCClient({
    accessKeyId: args['access-key-id'],
    accessKeySecret: args['access-key-secret'],
    endpoint: `http://127.0.0.1:${capture.address().port}`,
    apiVersion: version,
  });
  captured = null;
  // The received parameters override pop-core's own nonce, timestamp and format, so both sign the same set.
  await client.request(params.Action, params, { method: 'GET', formatParams: false });
  return captured;
}

function fail(res, status, code, message) {
  answer(res, status, { RequestId: 'peer', HostId: 'peer', Code: code, Message: message }, { 'Content-Type': 'application/json' });
}

async function handle(req, res) {
  const body = await readBody(req);
  if (req.url === '/__mails' && req.method === 'GET') return answer(res, 200, mails);
  if (req.url === '/__requests' && req.method === 'GET') return answer(res, 200, requests);
  if (req.url === '/__script' && req.method === 'POST') { scripts.push(JSON.parse(body)); return answer(res, 200, {}); }
  requests.push({ method: req.method, url: req.url, headers: req.headers });
  if (req.method !== 'GET') return fail(res, 400, 'UnsupportedHTTPMethod', 'GET expected');
  const q = req.url.indexOf('?');
  if (q < 0 || req.url.slice(0, q) !== '/') return fail(res, 404, 'InvalidAction.NotFound', 'path must be /');
  const raw = req.url.slice(q + 1);
  if (!raw.startsWith('Signature=')) return fail(res, 400, 'MissingSignature', 'Signature must come first');

  const params = {};
  for (const part of raw.split('&')) {
    const eq = part.indexOf('=');
    const name = decodeURIComponent(part.slice(0, eq));
    if (name in params) return fail(res, 400, 'InvalidParameter', `repeated parameter ${name}`);
    params[name] = decodeURIComponent(part.slice(eq + 1));
  }
  const signature = params.Signature;
  delete params.Signature;
  if (params.AccessKeyId !== args['access-key-id']) return fail(res, 404, 'InvalidAccessKeyId.NotFound', 'Specified access key is not found.');
  if (!/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(params.SignatureNonce || '')) {
    return fail(res, 400, 'InvalidSignatureNonce', 'nonce must be a version-4 UUID');
  }
  if (nonces.has(params.SignatureNonce)) return fail(res, 400, 'SignatureNonceUsed', 'Specified signature nonce was used already.');

  const reference = await referenceAddress(params, params.Version);
  // pop-core puts Signature last: "/?<canonical>&Signature=<sig>"
  const m = /^\/\?(.*)&Signature=([^&]*)$/.exec(reference || '');
  if (!m) return fail(res, 500, 'PeerFailure', 'no reference address');
  const [, canonical, referenceSignature] = m;
  if (decodeURIComponent(referenceSignature) !== signature) {
    return fail(res, 400, 'SignatureDoesNotMatch', 'Specified signature is not matched with our calculation.');
  }
  if (raw !== `Signature=${referenceSignature}&${canonical}`) {
    return fail(res, 400, 'InvalidParameter', 'the address is not "Signature=<sig>&<canonical query>"');
  }
  nonces.add(params.SignatureNonce);
  mails.push(params);

  if (scripts.length) {
    const s = scripts.shift();
    return answer(res, s.status, s.body === undefined ? '' : s.body, { 'Content-Type': 'application/json' });
  }
  return answer(res, 200, { EnvId: String(mails.length), RequestId: `req-${mails.length}` }, { 'Content-Type': 'application/json' });
}

capture.listen(0, '127.0.0.1', () => listen(handle, args.port));
