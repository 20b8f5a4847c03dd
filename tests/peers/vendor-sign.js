'use strict';
// Computes Qiniu and Tencent COS tokens and signatures with the vendors' own npm libraries, for tests that
// compare ours with theirs. Input: one JSON argument
//   {"qiniuUpload": [{accessKey, secretKey, bucket, deadline}],
//    "qiniuManage": [{accessKey, secretKey, method, url, contentType, body, headers}],
//    "qiniuZones":  [{zone, cdn}],              // zone: the library's export name, e.g. "Zone_z0"
//    "cos":         [{secretId, secretKey, method, pathname, query, headers, keyTime}]}
// Output: the same keys with one answer per case, as JSON on standard output.
const qiniu = require('qiniu');
const { Region } = require('qiniu/qiniu/httpc/region');
const cosUtil = require('cos-nodejs-sdk-v5/sdk/util');

const input = JSON.parse(process.argv[2] || '{}');
const out = {};

out.qiniuUpload = (input.qiniuUpload || []).map((c) => {
  // The policy's deadline is the clock plus its lifetime: pin the clock so the deadline is the case's.
  const realNow = Date.now;
  Date.now = () => (c.deadline - 3600) * 1000;
  try {
    const policy = new qiniu.rs.PutPolicy({ scope: c.bucket });
    return policy.uploadToken(new qiniu.auth.digest.Mac(c.accessKey, c.secretKey));
  } finally {
    Date.now = realNow;
  }
});

out.qiniuManage = (input.qiniuManage || []).map((c) => qiniu.util.generateAccessTokenV2(
  new qiniu.auth.digest.Mac(c.accessKey, c.secretKey), c.url, c.method, c.contentType || undefined, c.body || '',
  c.headers || {}));

out.qiniuZones = (input.qiniuZones || []).map((c) => {
  const region = Region.fromZone(qiniu.zone[c.zone], { isPreferCdnHost: c.cdn });
  return { up: region.services.up.map((e) => e.host), rs: region.services.rs[0].host };
});

out.cos = (input.cos || []).map((c) => cosUtil.getAuth({
  SecretId: c.secretId, SecretKey: c.secretKey, Method: c.method, Pathname: c.pathname,
  Query: c.query || {}, Headers: c.headers || {}, KeyTime: c.keyTime,
}));

process.stdout.write(JSON.stringify(out) + '\n');
