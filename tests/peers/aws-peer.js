'use strict';
// A stand-in for AWS Marketplace Metering and Amazon SQS (JSON protocols) that verifies every request's SigV4
// signature by recomputing it with @smithy/signature-v4 from the credentials it knows, answers from scripted or
// default answers, and records what it received.
//
// Arguments: --credentials '[{"accessKeyId":..,"secretAccessKey":..,"sessionToken":..}]' [--region R] [--port N]
// Control:   GET /__requests, POST /__script {target,status,body,headers}, POST /__queue {body}, POST /__reset
const crypto = require('crypto');
const { SignatureV4 } = require('@smithy/signature-v4');
const { HttpRequest } = require('@smithy/protocol-http');
const { Sha256 } = require('@aws-crypto/sha256-js');
const { parseArgs, readBody, answer, listen } = require('./peer-util');

const args = parseArgs(process.argv.slice(2));
const credentials = JSON.parse(args.credentials || '[]');
const expectedRegion = args.region || 'cn-northwest-1';

const services = {
  AWSMPMeteringService: { signingName: 'aws-marketplace', contentType: 'application/x-amz-json-1.1', ns: 'com.amazonaws.marketplace.metering#' },
  AmazonSQS: { signingName: 'sqs', contentType: 'application/x-amz-json-1.0', ns: 'com.amazon.coral.service#' },
};

let requests = [];
let scripts = [];   // {target, status, body, headers}
let queue = [];     // SQS messages: {MessageId, Body, ReceiptHandle, inFlight}
let counter = 0;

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

// Recomputes the signature over exactly the headers the client signed; returns an error text or null.
async function verify(req, body, auth, service) {
  const cred = credentials.find((c) => c.accessKeyId === auth.accessKeyId);
  if (!cred) return { type: 'UnrecognizedClientException', message: 'The security token included in the request is invalid.' };
  const date = parseAmzDate(req.headers['x-amz-date']);
  if (!date) return { type: 'IncompleteSignatureException', message: 'X-Amz-Date is missing or malformed.' };
  if (Math.abs(Date.now() - date.getTime()) > 15 * 60 * 1000) return { type: 'InvalidSignatureException', message: 'Signature expired.' };
  if (auth.region !== expectedRegion || auth.service !== service.signingName) {
    return { type: 'InvalidSignatureException', message: `Credential should be scoped to ${expectedRegion}/${service.signingName}.` };
  }
  for (const required of ['host', 'x-amz-date', 'x-amz-target', 'content-type']) {
    if (!auth.signedHeaders.includes(required)) return { type: 'InvalidSignatureException', message: `${required} must be signed.` };
  }
  if ((cred.sessionToken || '') !== (req.headers['x-amz-security-token'] || '')) {
    return { type: 'UnrecognizedClientException', message: 'The security token included in the request is invalid.' };
  }
  const headers = {};
  for (const name of auth.signedHeaders) {
    if (req.headers[name] === undefined) return { type: 'InvalidSignatureException', message: `Signed header ${name} is missing.` };
    headers[name] = req.headers[name];
  }
  const url = new URL(req.url, 'http://placeholder');
  const query = {};
  for (const [k, v] of url.searchParams) query[k] = v;
  const request = new HttpRequest({ method: req.method, protocol: 'http:', hostname: req.headers.host, path: url.pathname, query, headers, body });
  const signer = new SignatureV4({
    credentials: { accessKeyId: cred.accessKeyId, secretAccessKey: cred.secretAccessKey, sessionToken: cred.sessionToken },
    region: auth.region, service: auth.service, sha256: Sha256, applyChecksum: false,
  });
  const signed = await signer.sign(request, { signingDate: date });
  if (signed.headers.authorization !== req.headers.authorization) {
    return { type: 'InvalidSignatureException', message: 'The request signature we calculated does not match the signature you provided. Check your AWS Secret Access Key and signing method.' };
  }
  return null;
}

function awsError(res, status, service, type, message) {
  answer(res, status, { __type: service.ns + type, message }, {
    'Content-Type': service.contentType, 'x-amzn-RequestId': crypto.randomUUID(),
  });
}

function defaultAnswer(operation, input) {
  switch (operation) {
    case 'ResolveCustomer': {
      const token = String(input.RegistrationToken || '');
      if (!token) return { status: 400, error: ['InvalidTokenException', 'Registration token is invalid'] };
      return { status: 200, body: { CustomerIdentifier: `cust-${token}`, ProductCode: 'prod-default', CustomerAWSAccountId: '111122223333' } };
    }
    case 'BatchMeterUsage': {
      const records = Array.isArray(input.UsageRecords) ? input.UsageRecords : [];
      return { status: 200, body: { Results: records.map((r, i) => ({ UsageRecord: r, MeteringRecordId: `rec-${++counter}-${i}`, Status: 'Success' })), UnprocessedRecords: [] } };
    }
    case 'ReceiveMessage': {
      const max = input.MaxNumberOfMessages || 1;
      const out = [];
      for (const m of queue) {
        if (out.length >= max) break;
        if (m.inFlight) continue;
        m.inFlight = true;
        m.ReceiptHandle = `rh-${++counter}-${m.MessageId}`;
        out.push({ MessageId: m.MessageId, ReceiptHandle: m.ReceiptHandle, MD5OfBody: crypto.createHash('md5').update(m.Body).digest('hex'), Body: m.Body });
      }
      return { status: 200, body: out.length ? { Messages: out } : {} };
    }
    case 'DeleteMessage': {
      const i = queue.findIndex((m) => m.ReceiptHandle && m.ReceiptHandle === input.ReceiptHandle);
      if (i < 0) return { status: 400, error: ['ReceiptHandleIsInvalid', `The input receipt handle "${input.ReceiptHandle}" is not a valid receipt handle.`] };
      queue.splice(i, 1);
      return { status: 200, body: {} };
    }
    default:
      return { status: 400, error: ['UnknownOperationException', `Unknown operation ${operation}`] };
  }
}

async function handle(req, res) {
  const body = await readBody(req);
  if (req.url === '/__requests' && req.method === 'GET') return answer(res, 200, requests);
  if (req.url === '/__script' && req.method === 'POST') { scripts.push(JSON.parse(body)); return answer(res, 200, {}); }
  if (req.url === '/__queue' && req.method === 'POST') {
    queue.push({ MessageId: crypto.randomUUID(), Body: JSON.parse(body).body, inFlight: false });
    return answer(res, 200, {});
  }
  if (req.url === '/__reset' && req.method === 'POST') { requests = []; scripts = []; queue = []; return answer(res, 200, {}); }

  const target = req.headers['x-amz-target'] || '';
  const [prefix, operation] = target.split('.');
  const service = services[prefix];
  const record = { method: req.method, path: req.url, target, headers: req.headers, body: body.toString('utf8'), verified: false };
  requests.push(record);
  if (req.method !== 'POST' || !service) return answer(res, 404, { __type: 'UnknownOperationException', message: 'unknown target' });

  const auth = parseAuthorization(req.headers.authorization);
  if (!auth) return awsError(res, 403, service, 'IncompleteSignatureException', 'Authorization header is missing or malformed.');
  record.scope = { region: auth.region, service: auth.service, date: auth.date };
  const failure = await verify(req, body, auth, service);
  if (failure) return awsError(res, 403, service, failure.type, failure.message);
  record.verified = true;
  if (req.headers['content-type'] !== service.contentType) {
    return awsError(res, 400, service, 'SerializationException', `Content-Type must be ${service.contentType}`);
  }
  let input;
  try { input = JSON.parse(body.toString('utf8')); } catch (e) {
    return awsError(res, 400, service, 'SerializationException', 'Body is not JSON.');
  }

  const i = scripts.findIndex((s) => s.target === target);
  if (i >= 0) {
    const s = scripts.splice(i, 1)[0];
    return answer(res, s.status, s.body === undefined ? {} : s.body, { 'Content-Type': service.contentType, ...(s.headers || {}) });
  }
  const result = defaultAnswer(operation, input);
  if (result.error) return awsError(res, result.status, service, result.error[0], result.error[1]);
  return answer(res, result.status, result.body, { 'Content-Type': service.contentType, 'x-amzn-RequestId': crypto.randomUUID() });
}

listen(handle, args.port);
