'use strict';
// An S3 stand-in: s3rver stores the buckets and objects (the front answers AbortMultipartUpload, which s3rver
// lacks, by removing the upload's parts), and the front verifies every signed request's
// SigV4 signature with @smithy/signature-v4 (configured as the S3 client configures it: the path signed as sent),
// checks a signed body hash against the body, and records what it received. Unsigned GET and HEAD requests pass
// (a public bucket); any other unsigned request is refused.
//
// Arguments: --bucket NAME --dir DATA-DIR --credentials '[{"accessKeyId":..,"secretAccessKey":..}]' [--region R]
//            [--port N] [--tls-cert PEM --tls-key PEM: the same service over HTTPS too, its port printed on stderr
//            as "tls on port N" before the plain port is printed]
// Control:   GET /__requests (what arrived, in order, and the most requests handled at once), GET /__uploads (the
//            multipart uploads begun and neither completed nor aborted), POST /__reset,
//            POST /__keep {"keep":true} (deletes answer 204 but keep the object), POST /__fail {"query":"partNumber=2"}
//            (signed requests whose query holds the text answer 500 InternalError)
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const https = require('https');
const S3rver = require('s3rver');
const { SignatureV4 } = require('@smithy/signature-v4');
const { HttpRequest } = require('@smithy/protocol-http');
const { Sha256 } = require('@aws-crypto/sha256-js');
const { parseArgs, readBody, answer, listen } = require('./peer-util');

const args = parseArgs(process.argv.slice(2));
const credentials = JSON.parse(args.credentials || '[]');
const region = args.region || 'us-east-1';

let requests = [];
let inFlight = 0;
let maxInFlight = 0;
let keepOnDelete = false;
let failQuery = '';

function s3Error(res, status, code, message) {
  answer(res, status, `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${message}</Message></Error>`,
    { 'Content-Type': 'application/xml' });
}

function parseAuthorization(value) {
  const m = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/([^/]+)\/aws4_request, SignedHeaders=([a-z0-9;-]+), Signature=([0-9a-f]{64})$/.exec(value || '');
  if (!m) return null;
  return { accessKeyId: m[1], date: m[2], region: m[3], service: m[4], signedHeaders: m[5].split(';'), signature: m[6] };
}

function parseAmzDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || '');
  if (!m) return null;
  return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
}

// The query as the signer takes it: names and values decoded ('+' stays a plus).
function parseQuery(raw) {
  const query = {};
  for (const piece of raw.split('&')) {
    if (!piece) continue;
    const eq = piece.indexOf('=');
    const name = decodeURIComponent(eq < 0 ? piece : piece.slice(0, eq));
    query[name] = eq < 0 ? '' : decodeURIComponent(piece.slice(eq + 1));
  }
  return query;
}

// An error text, or null when the signature is the one the vendor's signer computes.
async function verify(req, path, rawQuery, auth) {
  const cred = credentials.find((c) => c.accessKeyId === auth.accessKeyId);
  if (!cred) return ['InvalidAccessKeyId', 'The AWS Access Key Id you provided does not exist in our records.'];
  const date = parseAmzDate(req.headers['x-amz-date']);
  if (!date) return ['AccessDenied', 'X-Amz-Date is missing or malformed.'];
  if (Math.abs(Date.now() - date.getTime()) > 15 * 60 * 1000) return ['RequestTimeTooSkewed', 'The difference between the request time and the current time is too large.'];
  if (auth.region !== region || auth.service !== 's3') return ['AuthorizationHeaderMalformed', `The authorization header is malformed; the region should be ${region}.`];
  for (const required of ['host', 'x-amz-date', 'x-amz-content-sha256']) {
    if (!auth.signedHeaders.includes(required)) return ['AccessDenied', `${required} must be signed.`];
  }
  const headers = {};
  for (const name of auth.signedHeaders) {
    if (req.headers[name] === undefined) return ['AccessDenied', `Signed header ${name} is missing.`];
    headers[name] = req.headers[name];
  }
  const request = new HttpRequest({ method: req.method, protocol: 'http:', hostname: req.headers.host, path, query: parseQuery(rawQuery), headers });
  const signer = new SignatureV4({
    credentials: { accessKeyId: cred.accessKeyId, secretAccessKey: cred.secretAccessKey },
    region, service: 's3', sha256: Sha256, uriEscapePath: false, applyChecksum: true,
  });
  const signed = await signer.sign(request, { signingDate: date });
  const expected = parseAuthorization(signed.headers.authorization || signed.headers.Authorization);
  if (!expected || expected.signature !== auth.signature) {
    return ['SignatureDoesNotMatch', 'The request signature we calculated does not match the signature you provided. Check your key and signing method.'];
  }
  return null;
}

function forward(req, res, upstreamPort, body, record) {
  return new Promise((resolve) => {
    const up = http.request({ host: '127.0.0.1', port: upstreamPort, method: req.method, path: req.url, headers: req.headers }, (upRes) => {
      record.status = upRes.statusCode;
      record.etag = upRes.headers.etag || '';
      res.writeHead(upRes.statusCode, upRes.headers);
      upRes.pipe(res);
      upRes.on('end', resolve);
    });
    up.on('error', (err) => {
      if (!res.headersSent) s3Error(res, 502, 'PeerFailure', String(err.message));
      resolve();
    });
    if (body) up.end(body); else req.pipe(up);
  });
}

async function main() {
  const s3 = new S3rver({
    address: '127.0.0.1', port: 0, silent: true, directory: args.dir,
    configureBuckets: [{ name: args.bucket, configs: [] }],
  });
  const upstream = await s3.run();
  // s3rver looks keys up in its own account table (it does not check SigV4 itself: the front above does).
  const account = require('s3rver/lib/models/account');
  for (const c of credentials) account.DUMMY_ACCOUNT.createKeyPair(c.accessKeyId, c.secretAccessKey);

  const handler = async (req, res) => {
    const url = new URL(req.url, 'http://peer');
    if (url.pathname === '/__requests') return answer(res, 200, { requests, maxInFlight });
    if (url.pathname === '/__uploads') {
      const dir = s3.store.getResourcePath(args.bucket, undefined, 'uploads');
      return answer(res, 200, { uploads: fs.existsSync(dir) ? fs.readdirSync(dir) : [] });
    }
    if (url.pathname === '/__reset') {
      requests = [];
      maxInFlight = 0;
      keepOnDelete = false;
      failQuery = '';
      return answer(res, 200, {});
    }
    if (url.pathname === '/__fail') {
      failQuery = String(JSON.parse((await readBody(req)).toString() || '{}').query || '');
      return answer(res, 200, {});
    }
    if (url.pathname === '/__keep') {
      keepOnDelete = JSON.parse((await readBody(req)).toString() || '{}').keep === true;
      return answer(res, 200, {});
    }

    const q = req.url.indexOf('?');
    const path = q < 0 ? req.url : req.url.slice(0, q);
    const rawQuery = q < 0 ? '' : req.url.slice(q + 1);
    const record = {
      method: req.method, host: req.headers.host, path, query: rawQuery,
      contentLength: Number(req.headers['content-length'] || 0), contentType: req.headers['content-type'] || '',
      payloadHash: req.headers['x-amz-content-sha256'] || '', status: 0, etag: '', body: '',
    };
    requests.push(record);
    inFlight += 1;
    maxInFlight = Math.max(maxInFlight, inFlight);
    try {
      const auth = parseAuthorization(req.headers.authorization);
      if (!auth) {
        if (req.headers.authorization !== undefined || !['GET', 'HEAD'].includes(req.method)) {
          req.resume();
          record.status = 403;
          return s3Error(res, 403, 'AccessDenied', 'Access Denied');
        }
        return await forward(req, res, upstream.port, null, record);
      }
      const failure = await verify(req, path, rawQuery, auth);
      if (failure) {
        req.resume();
        record.status = 403;
        return s3Error(res, 403, failure[0], failure[1]);
      }
      let body = null;
      if (record.payloadHash !== 'UNSIGNED-PAYLOAD') {
        body = await readBody(req);
        if (crypto.createHash('sha256').update(body).digest('hex') !== record.payloadHash) {
          record.status = 400;
          return s3Error(res, 400, 'XAmzContentSHA256Mismatch', 'The provided x-amz-content-sha256 header does not match what was computed.');
        }
        if (body.length < 64 * 1024) record.body = body.toString();
      }
      if (failQuery && rawQuery.includes(failQuery)) {
        req.resume();
        record.status = 500;
        return s3Error(res, 500, 'InternalError', 'We encountered an internal error. Please try again.');
      }
      const uploadId = parseQuery(rawQuery).uploadId;
      if (req.method === 'DELETE' && uploadId !== undefined) {
        const dir = require('path').join(s3.store.getResourcePath(args.bucket, undefined, 'uploads'), uploadId);
        if (!/^[0-9a-f]+$/.test(uploadId) || !fs.existsSync(dir)) {
          record.status = 404;
          return s3Error(res, 404, 'NoSuchUpload', 'The upload does not exist.');
        }
        fs.rmSync(dir, { recursive: true, force: true });
        record.status = 204;
        return answer(res, 204, '');
      }
      if (keepOnDelete && req.method === 'DELETE') {
        record.status = 204;
        return answer(res, 204, '');
      }
      return await forward(req, res, upstream.port, body, record);
    } finally {
      inFlight -= 1;
    }
  };
  if (args['tls-cert']) {
    const tls = https.createServer({ cert: fs.readFileSync(args['tls-cert']), key: fs.readFileSync(args['tls-key']) },
      (req, res) => handler(req, res).catch((err) => {
        console.error(err);
        if (!res.headersSent) s3Error(res, 500, 'PeerFailure', String(err && err.message));
      }));
    await new Promise((resolve) => tls.listen(0, '127.0.0.1', resolve));
    console.error(`tls on port ${tls.address().port}`);
  }
  listen(handler, args.port);
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
