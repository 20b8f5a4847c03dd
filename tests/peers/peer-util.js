'use strict';
// Shared plumbing of the test peers: argument parsing, body reading, JSON answers, listening on a free port.
const http = require('http');

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--')) throw new Error(`unexpected argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  return args;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

function answer(res, status, body, headers = {}) {
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  res.writeHead(status, { 'Content-Length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

// Listens on 127.0.0.1 (port from --port, default a free one) and prints "listening on port N" for the test.
function listen(handler, port) {
  const server = http.createServer((req, res) => {
    handler(req, res).catch((err) => {
      console.error(err);
      if (!res.headersSent) answer(res, 500, { __type: 'PeerFailure', message: String(err && err.message) });
    });
  });
  server.listen(Number(port || 0), '127.0.0.1', () => {
    console.log(`listening on port ${server.address().port}`);
  });
  for (const sig of ['SIGTERM', 'SIGINT']) process.on(sig, () => process.exit(0));
  return server;
}

module.exports = { parseArgs, readBody, answer, listen };
