'use strict';
// A stand-in for the EC2 instance metadata service, IMDSv2 only: a session token from PUT /latest/api/token is
// required on every metadata read. It serves one role's credentials and records every request.
//
// Arguments: [--role NAME] [--port N]   (no --role: the instance has no role)
// Control:   GET /__requests, POST /__credentials {AccessKeyId,SecretAccessKey,Token,Expiration},
//            POST /__fail {status} (credential reads answer that status until POST /__fail {status:0})
const crypto = require('crypto');
const { parseArgs, readBody, answer, listen } = require('./peer-util');

const args = parseArgs(process.argv.slice(2));
const role = args.role || '';
const tokens = new Set();
let requests = [];
let credentials = null;
let failStatus = 0;
let fetches = 0;

async function handle(req, res) {
  const body = await readBody(req);
  if (req.url === '/__requests' && req.method === 'GET') return answer(res, 200, { requests, fetches });
  if (req.url === '/__credentials' && req.method === 'POST') { credentials = JSON.parse(body); return answer(res, 200, {}); }
  if (req.url === '/__fail' && req.method === 'POST') { failStatus = JSON.parse(body).status; return answer(res, 200, {}); }

  requests.push({ method: req.method, path: req.url, headers: req.headers });
  if (req.url === '/latest/api/token') {
    if (req.method !== 'PUT') return answer(res, 405, '');
    const ttl = Number(req.headers['x-aws-ec2-metadata-token-ttl-seconds']);
    if (!(ttl >= 1 && ttl <= 21600)) return answer(res, 400, '');
    const token = crypto.randomBytes(24).toString('base64');
    tokens.add(token);
    return answer(res, 200, token, { 'X-aws-ec2-metadata-token-ttl-seconds': String(ttl) });
  }
  if (req.method !== 'GET') return answer(res, 405, '');
  if (!tokens.has(req.headers['x-aws-ec2-metadata-token'])) return answer(res, 401, '');
  const base = '/latest/meta-data/iam/security-credentials/';
  if (req.url === base) return role ? answer(res, 200, `${role}\n`) : answer(res, 404, '');
  if (req.url === base + encodeURIComponent(role) && role) {
    if (failStatus) return answer(res, failStatus, '');
    if (!credentials) return answer(res, 404, '');
    fetches += 1;
    return answer(res, 200, { Code: 'Success', LastUpdated: new Date().toISOString().replace(/\.\d+Z$/, 'Z'), Type: 'AWS-HMAC', ...credentials });
  }
  return answer(res, 404, '');
}

listen(handle, args.port);
