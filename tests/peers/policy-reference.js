'use strict';
// The reference access-rule engine (npm "casbin") for the policy tests and benchmark: it decides the requests of
// a JSON file with the model text and rules given there, so our engine's decisions can be compared with it.
//
// Arguments: --mode decide|bench --input FILE [--rounds N]
// Input:     {"model": "<model text>", "rules": [[sub, obj, act], ...], "requests": [[sub, obj, act], ...]}
// decide:    one line per request, in order: "1" allowed, "0" refused, "E <message>" when the engine threw
// bench:     times each uncached decision (process.hrtime.bigint around one enforce call) over N rounds of the
//            requests and prints {"calls": n, "p50_ns": .., "p99_ns": .., "mean_ns": .., "max_ns": ..} on one line
const fs = require('fs');
const { newEnforcer, newModelFromString } = require('casbin');
const { parseArgs } = require('./peer-util');

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const input = JSON.parse(fs.readFileSync(args.input, 'utf8'));
  const enforcer = await newEnforcer(newModelFromString(input.model));
  for (const rule of input.rules) await enforcer.addPolicy(...rule);

  if (args.mode === 'decide') {
    const lines = [];
    for (const [sub, obj, act] of input.requests) {
      try {
        lines.push((await enforcer.enforce(sub, obj, act)) ? '1' : '0');
      } catch (e) {
        lines.push('E ' + String(e.message).replace(/\n/g, ' '));
      }
    }
    process.stdout.write(lines.join('\n') + '\n');
    return;
  }

  if (args.mode === 'bench') {
    const rounds = Number(args.rounds || 1);
    const samples = [];
    for (let round = 0; round < rounds; round++) {
      for (const [sub, obj, act] of input.requests) {
        const start = process.hrtime.bigint();
        await enforcer.enforce(sub, obj, act);
        samples.push(Number(process.hrtime.bigint() - start));
      }
    }
    samples.sort((a, b) => a - b);
    const at = (q) => samples[Math.min(samples.length - 1, Math.floor(q * samples.length))];
    const mean = samples.reduce((s, v) => s + v, 0) / samples.length;
    process.stdout.write(
      JSON.stringify({
        calls: samples.length, p50_ns: at(0.5), p99_ns: at(0.99), mean_ns: Math.round(mean),
        max_ns: samples[samples.length - 1],
      }) + '\n');
    return;
  }
  throw new Error(`unknown mode ${args.mode}`);
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
