'use strict';
// Signs S3 requests with @smithy/signature-v4 configured as the S3 client configures it (the path signed as sent,
// the x-amz-content-sha256 header taken as the payload hash) and prints each request's Authorization header.
//
// Arguments: --input FILE, a JSON array of {method, host, path, query (as on the wire, no '?'), headers {name:
//            value}, accessKeyId, secretAccessKey, region, amzDate "YYYYMMDDTHHMMSSZ"}
// Output:    a JSON array of the Authorization values, in order.
const fs = require('fs');
const { SignatureV4 } = require('@smithy/signature-v4');
const { HttpRequest } = require('@smithy/protocol-http');
const { Sha256 } = require('@aws-crypto/sha256-js');
const { parseArgs } = require('./peer-util');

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

function parseAmzDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text);
  return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const cases = JSON.parse(fs.readFileSync(args.input, 'utf8'));
  const out = [];
  for (const c of cases) {
    const signer = new SignatureV4({
      credentials: { accessKeyId: c.accessKeyId, secretAccessKey: c.secretAccessKey },
      region: c.region, service: 's3', sha256: Sha256, uriEscapePath: false, applyChecksum: true,
    });
    const request = new HttpRequest({
      method: c.method, protocol: 'https:', hostname: c.host, path: c.path, query: parseQuery(c.query),
      headers: { ...c.headers },
    });
    const signed = await signer.sign(request, { signingDate: parseAmzDate(c.amzDate) });
    out.push(signed.headers.authorization);
  }
  process.stdout.write(JSON.stringify(out));
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
