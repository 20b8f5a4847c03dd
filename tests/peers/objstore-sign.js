'use strict';
// Computes request signatures and addresses with the vendors' own client libraries (ali-oss, esdk-obs-nodejs)
// for a table of cases, so the C++ tests can compare ours with them.
//
// Usage: node objstore-sign.js CASES.json   (prints a JSON array of results, one per case, in order)
//   aliyun case: {vendor:"aliyun", id, secret, endpoint, method, bucket, key, subres:{}, headers:{}}
//                -> {authorization, stringToSign, url}
//   aliyun name: {vendor:"aliyun-bucket", bucket} -> {valid}
//   obs case:    {vendor:"obs", ak, sk, server, operation:"PutObject", params:{Bucket, Key, ...}, date}
//                -> {authorization, method, headers, urlPath, url}
const fs = require('fs');
const OSS = require('ali-oss');
const signUtils = require('ali-oss/lib/common/signUtils');
const { checkBucketName } = require('ali-oss/lib/common/utils/checkBucketName');
const ObsUtils = require('esdk-obs-nodejs/lib/utils');
const ObsLog = require('esdk-obs-nodejs/lib/log');

function aliyun(c) {
  const client = new OSS({ accessKeyId: c.id, accessKeySecret: c.secret, endpoint: c.endpoint, bucket: c.bucket });
  const resource = client._getResource({ bucket: c.bucket, object: c.key });
  const subres = Object.keys(c.subres || {}).length ? c.subres : undefined;
  return {
    authorization: client.authorization(c.method, resource, subres, { ...c.headers }),
    stringToSign: signUtils.buildCanonicalString(c.method.toUpperCase(), resource, { headers: { ...c.headers }, parameters: subres }),
    url: client._getReqUrl({ bucket: c.bucket, object: c.key }),
  };
}

function aliyunBucket(c) {
  try { checkBucketName(c.bucket); return { valid: true }; } catch (e) { return { valid: false }; }
}

async function obs(c) {
  const util = new ObsUtils(new ObsLog());
  await util.initFactory(c.ak, c.sk, undefined, c.server);
  util.isSignatureNegotiation = false;
  const opt = util.makeParam(c.operation, c.params);
  if (opt.err) throw new Error(opt.err);
  opt.headers.Date = c.date;
  util.doAuth(opt, c.operation, util.signatureContext);
  const { Authorization, Host, ...headers } = opt.headers;
  const scheme = util.isSecure ? 'https' : 'http';
  const port = util.port === (util.isSecure ? 443 : 80) ? '' : `:${util.port}`;
  return {
    authorization: Authorization,
    method: opt.method,
    headers,
    urlPath: opt.urlPath,
    url: `${scheme}://${Host}${port}${opt.requestUri || opt.uri}`,
  };
}

async function main() {
  const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  const out = [];
  for (const c of cases) {
    if (c.vendor === 'aliyun') out.push(aliyun(c));
    else if (c.vendor === 'aliyun-bucket') out.push(aliyunBucket(c));
    else if (c.vendor === 'obs') out.push(await obs(c));
    else throw new Error(`unknown vendor ${c.vendor}`);
  }
  process.stdout.write(JSON.stringify(out));
}

main().catch((e) => { console.error(e); process.exit(1); });
