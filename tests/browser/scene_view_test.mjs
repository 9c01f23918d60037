// End to end in a real browser: the server and tools/scene-view run as a user
// starts them, a client creates a listener and three sounds over OSC, and
// headless Chromium (the system's, never a downloaded one) shows the page.
// The test reads back where the page drew each object, drags one sound, and
// asks the server over OSC where that sound is now.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import dgram from "node:dgram";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const binary = process.env.DORVU_BINARY || path.join(root, "build/dorvu");
const artifacts = process.env.DORVU_ARTIFACTS || path.join(root, "build/artifacts");
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
// The test client lives on a second loopback address, so its replies (at the
// reply port) and the scene view's do not meet.
const CLIENT_HOST = "127.0.0.2";

// ---- OSC over UDP ----------------------------------------------------------
function pad(b) {
  return Buffer.concat([b, Buffer.alloc(4 - (b.length % 4))]);
}
function encode(address, ...args) {
  let tags = ",";
  const parts = [];
  for (const a of args) {
    if (typeof a === "string") {
      tags += "s";
      parts.push(pad(Buffer.from(a)));
    } else if (Number.isInteger(a)) {
      tags += "i";
      const b = Buffer.alloc(4);
      b.writeInt32BE(a);
      parts.push(b);
    } else {
      tags += "f";
      const b = Buffer.alloc(4);
      b.writeFloatBE(Number(a));
      parts.push(b);
    }
  }
  return Buffer.concat([pad(Buffer.from(address)), pad(Buffer.from(tags)), ...parts]);
}
// A float argument even when its value is whole: a Number object is never
// an integer to Number.isInteger.
function f(v) {
  return new Number(v);
}
function readString(b, at) {
  const end = b.indexOf(0, at);
  return [b.toString("utf8", at, end), (end + 4) & ~3];
}
function decode(b) {
  let [address, at] = readString(b, 0);
  let tags;
  [tags, at] = readString(b, at);
  const args = [];
  for (const t of tags.slice(1)) {
    if (t === "i") { args.push(b.readInt32BE(at)); at += 4; }
    else if (t === "f") { args.push(b.readFloatBE(at)); at += 4; }
    else if (t === "s") { let s; [s, at] = readString(b, at); args.push(s); }
    else throw new Error("type tag " + t);
  }
  return { address, args };
}

class Client {
  constructor(serverPort, socket) {
    this.serverPort = serverPort;
    this.socket = socket;
    this.waiting = [];
    this.queue = [];
    socket.on("message", (m) => {
      const reply = decode(m);
      const w = this.waiting.find((x) => x.match(reply));
      if (w) {
        this.waiting.splice(this.waiting.indexOf(w), 1);
        w.resolve(reply);
      } else {
        this.queue.push(reply);
      }
    });
  }
  static async open(serverPort) {
    const socket = dgram.createSocket("udp4");
    await new Promise((res, rej) => {
      socket.once("error", rej);
      socket.bind(serverPort + 1, CLIENT_HOST, res);
    });
    return new Client(serverPort, socket);
  }
  send(address, ...args) {
    this.socket.send(encode(address, ...args),
                     this.serverPort, "127.0.0.1");
  }
  next(match, timeoutMs = 5000) {
    const i = this.queue.findIndex(match);
    if (i >= 0)
      return Promise.resolve(this.queue.splice(i, 1)[0]);
    return new Promise((resolve, reject) => {
      const w = { match, resolve };
      this.waiting.push(w);
      setTimeout(() => {
        if (this.waiting.includes(w)) {
          this.waiting.splice(this.waiting.indexOf(w), 1);
          reject(new Error("no reply in " + timeoutMs + " ms"));
        }
      }, timeoutMs);
    });
  }
  async handle(address, ...args) {
    this.send(address, ...args);
    const r = await this.next((m) => m.address === "client" && m.args[0] === "handle");
    return r.args[1];
  }
  close() {
    this.socket.close();
  }
}

// ---- processes and ports ---------------------------------------------------
async function freeUdpPortPair() {
  for (let attempt = 0; attempt < 100; ++attempt) {
    const probe = dgram.createSocket("udp4");
    await new Promise((res) => probe.bind(0, "127.0.0.1", res));
    const port = probe.address().port;
    probe.close();
    if (port >= 65534) continue;
    const ok = await Promise.all([port, port + 1].map((p) => new Promise((res) => {
      const s = dgram.createSocket("udp4");
      s.once("error", () => res(false));
      s.bind(p, () => { s.close(); res(true); });
    })));
    if (ok.every(Boolean)) return port;
  }
  throw new Error("no free port pair");
}

function freeTcpPort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function start(command, args, options, logName) {
  const log = fs.openSync(path.join(options.cwd, logName), "w");
  const child = spawn(command, args, { ...options, stdio: ["ignore", log, log] });
  child.logPath = path.join(options.cwd, logName);
  return child;
}

async function waitFor(what, check, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// One complete frame of the scene as the server pushes it.
async function sceneFrame(client) {
  const sounds = new Map();
  for (;;) {
    const m = await client.next((r) => r.address === "client" && r.args[0] === "scene");
    const [, part, , ...rest] = m.args;
    if (part === "begin") sounds.clear();
    if (part === "sounds")
      for (let i = 0; i + 9 <= rest.length; i += 9)
        sounds.set(rest[i], { x: rest[i + 4], y: rest[i + 5], z: rest[i + 6], kind: rest[i + 2] });
    if (part === "end") return sounds;
  }
}

// ---- the test --------------------------------------------------------------
const work = fs.mkdtempSync(path.join(os.tmpdir(), "dorvu-scene-view-"));
const children = [];
let browser = null;
let client = null;
try {
  fs.mkdirSync(artifacts, { recursive: true });
  const port = await freeUdpPortPair();
  const httpPort = await freeTcpPort();
  fs.writeFileSync(path.join(work, ".dorvurc"),
    `udpport ${port}\nspatialization stereo\nspeaker -1 0 -1\nspeaker 1 0 -1\n`);
  const env = { ...process.env, HOME: work };
  children.push(start(binary, [], { cwd: work, env }, "server.log"));
  children.push(start("python3", [path.join(root, "tools/scene-view"), "--port", String(port),
    "--http-port", String(httpPort), "--reply-address", "127.0.0.1", "--rate", "30"],
    { cwd: work, env }, "scene-view.log"));

  client = await Client.open(port);
  await waitFor("the server to answer", async () => {
    client.send("server", "ping");
    try {
      await client.next((m) => m.args[0] === "pong", 200);
      return true;
    } catch { return false; }
  });
  const listener = await client.handle("server", "listener");
  const placedAt = [
    { kind: "tone", x: 2, z: -3 },
    { kind: "whitenoise", x: -2, z: 1 },
    { kind: "tone", x: 0.5, z: 2.5 },
  ];
  for (const s of placedAt) {
    s.handle = await client.handle("server", s.kind, listener);
    client.send("object", s.handle, "position", f(s.x), f(0), f(s.z));
    client.send("object", s.handle, "play");
  }

  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           `--user-data-dir=${path.join(work, "profile")}`],
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 1100, height: 700 });
  await page.goto(`http://127.0.0.1:${httpPort}/`);
  // All three sounds shown where they were placed.
  await page.waitForFunction((handles, where) => window.sceneView &&
      handles.every((h, i) => {
        const s = window.sceneView.soundState(h);
        return s && s.x === where[i].x && s.z === where[i].z;
      }), { timeout: 15000 }, placedAt.map((s) => s.handle), placedAt.map(({ x, z }) => ({ x, z })));
  // Let one more update draw them.
  const seen = await page.evaluate(() => window.sceneView.updates());
  await page.waitForFunction((n) => window.sceneView.updates() > n, {}, seen);

  const drawn = await page.evaluate((handles) => handles.map((h) => window.sceneView.drawnSound(h)),
                                    placedAt.map((s) => s.handle));
  const listeners = await page.evaluate(() => window.sceneView.drawnListeners());
  // The drawing is a top-down view: one scale for both axes, x to the right,
  // z downward (the front up). Fit it from the first two sounds, check the
  // third sound and the listener at the origin against it.
  const [a, b] = [0, 1];
  const scale = (drawn[b].x - drawn[a].x) / (placedAt[b].x - placedAt[a].x);
  assert.ok(scale > 0, "x grows to the right");
  const originX = drawn[a].x - scale * placedAt[a].x;
  const originY = drawn[a].y - scale * placedAt[a].z;
  const expect = (x, z) => ({ x: originX + scale * x, y: originY + scale * z });
  assert.ok(Math.abs(drawn[b].y - expect(placedAt[b].x, placedAt[b].z).y) < 1,
            `sound ${placedAt[b].handle} drawn at ${JSON.stringify(drawn[b])}`);
  const third = expect(placedAt[2].x, placedAt[2].z);
  assert.ok(Math.hypot(drawn[2].x - third.x, drawn[2].y - third.y) < 1,
            `sound ${placedAt[2].handle} drawn at ${JSON.stringify(drawn[2])}, expected ${JSON.stringify(third)}`);
  assert.equal(listeners.length, 1);
  const origin = expect(0, 0);
  assert.ok(Math.hypot(listeners[0].x - origin.x, listeners[0].y - origin.y) < 1,
            "the listener is drawn at the origin");
  assert.ok(drawn.every((d) => d.x > 0 && d.y > 0 && d.x < 830 && d.y < 700), "all in view");

  // Hovering shows the handle and the parameters.
  const canvasBox = await (await page.$("#scene")).boundingBox();
  await page.mouse.move(canvasBox.x + drawn[2].x, canvasBox.y + drawn[2].y);
  const tipText = await page.$eval("#tip", (e) => e.textContent);
  assert.match(tipText, new RegExp(`^tone ${placedAt[2].handle}\\n`));
  assert.match(tipText, /position 0\.50 0\.00 2\.50/);

  // Drag the noise to (3, -1).
  const moved = placedAt[1];
  const to = expect(3, -1);
  await page.mouse.move(canvasBox.x + drawn[1].x, canvasBox.y + drawn[1].y);
  await page.mouse.down();
  await page.mouse.move(canvasBox.x + to.x, canvasBox.y + to.y, { steps: 12 });
  await page.mouse.up();

  client.send("server", "subscribe", "scene", f(20));
  const tolerance = 1.5 / scale;  // a pixel and a half
  const where = await waitFor("the server to move the sound", async () => {
    const sounds = await sceneFrame(client);
    const s = sounds.get(moved.handle);
    return s && Math.abs(s.x - 3) < tolerance && Math.abs(s.z + 1) < tolerance ? s : null;
  });
  assert.equal(where.y, 0, "a drag keeps the height");
  const others = await sceneFrame(client);
  assert.deepEqual([others.get(placedAt[0].handle).x, others.get(placedAt[0].handle).z], [2, -3],
                   "the other sounds stay");

  await page.waitForFunction((h) => {
    const s = window.sceneView.soundState(h);
    return s && Math.abs(s.x - 3) < 0.1;
  }, {}, moved.handle);
  await page.mouse.move(canvasBox.x + to.x, canvasBox.y + to.y);
  await page.screenshot({ path: path.join(artifacts, "scene-view.png") });
  console.log("scene view: sounds drawn where placed, drag moved sound", moved.handle,
              "to", where.x.toFixed(3), where.z.toFixed(3), "; screenshot in", artifacts);
} catch (e) {
  for (const c of children)
    if (c.logPath && fs.existsSync(c.logPath))
      console.error("--- " + path.basename(c.logPath) + "\n" + fs.readFileSync(c.logPath, "utf8"));
  throw e;
} finally {
  if (browser) await browser.close();
  if (client) client.close();
  for (const c of children) c.kill("SIGTERM");
  fs.rmSync(work, { recursive: true, force: true });
}
