#!/usr/bin/env node
// The README's first session, spoken from Node with node-osc.
//
//   cd examples && npm ci     # once: installs node-osc from package-lock.json
//   node node_osc_session.mjs [--host HOST] [--port PORT] [--reply-port R] [--seconds S]
//
// HOST and PORT default to $DORVU_HOST and $DORVU_PORT, else localhost 5900.
//
// node-osc's Client sends from a socket that it never reads, so the replies
// need a Server of their own: the session listens on port R (5902 unless
// given) and sends "ping" R first, which tells the server to answer there.
// Numbers go out as node-osc writes them: 440 and 3 as ints, which the
// server takes where it expects floats.
import { parseArgs } from 'node:util';
import { Client, Server } from 'node-osc';

const { values: options } = parseArgs({
  options: {
    host: { type: 'string', default: process.env.DORVU_HOST ?? 'localhost' },
    port: { type: 'string', default: process.env.DORVU_PORT ?? '5900' },
    'reply-port': { type: 'string', default: '5902' },
    seconds: { type: 'string', default: '2' },
    timeout: { type: 'string', default: '10' },
  },
});
const replyPort = Number(options['reply-port']);
const timeoutMs = Number(options.timeout) * 1000;

const client = new Client(options.host, Number(options.port));
const replies = new Server(replyPort, '0.0.0.0');
const waiting = [];   // { word, resolve } in the order asked
const early = [];     // replies that came before anyone asked for them

replies.on('message', ([address, word, ...rest]) => {
  if (address !== '/client') return;
  const i = waiting.findIndex((w) => w.word === word);
  if (i < 0) { early.push([word, rest]); return; }
  waiting.splice(i, 1)[0].resolve(rest);
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Each send looks the host up on its own, so two sends in a row could leave
// in either order: every send waits for the one before it to leave.
function send(...message) {
  return new Promise((resolve, reject) => {
    client.send(...message, (error) => (error ? reject(error) : resolve()));
  });
}

// Sends "/server" command and resolves with the rest of the first "/client"
// reply that begins with `word`.
function ask(word, ...command) {
  return new Promise((resolve, reject) => {
    const i = early.findIndex(([w]) => w === word);
    if (i >= 0) { resolve(early.splice(i, 1)[0][1]); return; }
    const timer = setTimeout(() => reject(new Error(
      `no "${word}" reply from the server at ${options.host}:${options.port} ` +
      `within ${options.timeout} s`)), timeoutMs);
    waiting.push({ word, resolve: (rest) => { clearTimeout(timer); resolve(rest); } });
    send('/server', ...command).catch(reject);
  });
}

async function session() {
  await new Promise((resolve) => replies.once('listening', resolve));
  await ask('pong', 'ping', replyPort);
  console.log('pong');
  const [listener] = await ask('handle', 'listener');
  console.log(`listener ${listener}`);
  const [tone] = await ask('handle', 'tone', listener);
  console.log(`tone ${tone}`);

  await send('/object', tone, 'position', 3, 0, -4);
  await send('/object', tone, 'frequency', 440);
  await send('/object', tone, 'attenuation', 2);
  await send('/object', tone, 'play');
  const status = await ask('status', 'status');
  const shown = status.map((v) => (typeof v === 'number' && !Number.isInteger(v) ? +v.toPrecision(6) : v));
  console.log(`status ${shown.join(' ')}`);
  await sleep(Number(options.seconds) * 1000);

  await send('/object', tone, 'position', -3, 0, -4);
  console.log('moved to -3 0 -4');
  await sleep(Number(options.seconds) * 1000);

  await send('/object', tone, 'stop');
  await send('/object', tone, 'kill');
  await send('/listener', listener, 'kill');
  console.log('stopped');
}

try {
  await session();
} catch (error) {
  console.error(error.message);
  process.exitCode = 1;
} finally {
  client.close();
  replies.close();
}
