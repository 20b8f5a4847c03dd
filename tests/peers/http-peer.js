'use strict';
// A plain HTTP peer for the outgoing HTTP client's tests: answers of a chosen size and shape, a request echoed back,
// and a request that is read but never answered.
//
// Arguments: [--port N]
// Routes:    /bytes/N      200 with N bytes of 'x' and a Content-Length
//            /chunked/N    200 with N bytes of 'y' sent chunked in 1000-byte pieces, no Content-Length
//            /gzip/N       200 with N bytes of 'z', gzip-encoded
//            /headers      201 with headers of mixed-case names, one of them repeated, after a 103 interim answer
//            /echo         200; the body is the request body as received, X-Echo-Method the method and
//                          X-Echo-Headers the request headers as JSON
//            /silent       reads the request and never answers
const zlib = require('zlib');
const { parseArgs, readBody, answer, listen } = require('./peer-util');

const args = parseArgs(process.argv.slice(2));
const silent = [];

async function handle(req, res) {
  const body = await readBody(req);
  const size = /^\/(bytes|chunked|gzip)\/(\d+)$/.exec(req.url);
  if (size && size[1] === 'bytes') return answer(res, 200, 'x'.repeat(Number(size[2])));
  if (size && size[1] === 'chunked') {
    res.writeHead(200, { 'Content-Type': 'text/plain' });
    for (let left = Number(size[2]); left > 0; left -= 1000) res.write('y'.repeat(Math.min(1000, left)));
    return res.end();
  }
  if (size && size[1] === 'gzip') {
    const packed = zlib.gzipSync(Buffer.from('z'.repeat(Number(size[2]))));
    res.writeHead(200, { 'Content-Encoding': 'gzip', 'Content-Length': packed.length });
    return res.end(packed);
  }
  if (req.url === '/headers') {
    res.writeEarlyHints({ link: '</style.css>; rel=preload' });
    res.writeHead(201, [['X-Trace-ID', 'abc-123'], ['Set-Cookie', 'a=1'], ['Set-Cookie', 'b=2'],
      ['Content-Type', 'text/plain'], ['Content-Length', '4']]);
    return res.end('made');
  }
  if (req.url === '/echo') {
    res.writeHead(200, {
      'Content-Length': body.length,
      'X-Echo-Method': req.method,
      'X-Echo-Headers': JSON.stringify(req.headers),
    });
    return res.end(body);
  }
  if (req.url === '/silent') { silent.push(res); return undefined; }
  return answer(res, 404, 'no such route');
}

listen(handle, args.port);
