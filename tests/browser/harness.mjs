// What the browser test and the scene view benchmark share: OSC over UDP, the
// server and tools/scene-view started as a user starts them, free ports, and
// headless Chromium (the system's, never a downloaded one).
import { spawn } from "node:child_process";
import dgram from "node:dgram";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
// The client lives on a second loopback address, so that its replies (at the
// reply port) and the scene view's do not meet.
export const CLIENT_HOST = "127.0.0.2";

// ---- OSC -------------------------------------------------------------------
function pad(b) {
  return Buffer.concat([b, Buffer.alloc(4 - (b.length % 4))]);
}

// Strings, int32 for integers, float32 for other numbers and for f(v).
export function encode(address, ...args) {
  let tags = ",";
  const parts = [];
  for (const a of args) {
    const b = Buffer.alloc(4);
    if (typeof a === "string") {
      tags += "s";
      parts.push(pad(Buffer.from(a)));
      continue;
    }
    if (Number.isInteger(a)) {
      tags += "i";
      b.writeInt32BE(a);
    } else {
      tags += "f";
      b.writeFloatBE(Number(a));
    }
    parts.push(b);
  }
  return Buffer.concat([pad(Buffer.from(address)), pad(Buffer.from(tags)), ...parts]);
}

// A float argument even when its value is whole: a Number object is never
// an integer to Number.isInteger.
export function f(v) {
  return new Number(v);
}

function readString(b, at) {
  const end = b.indexOf(0, at);
  return [b.toString("utf8", at, end), (end + 4) & ~3];
}

export function decode(b) {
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

// A client at CLIENT_HOST that receives its replies at the reply port.
export class Client {
  constructor(serverPort, socket) {
    this.serverPort = serverPort;
    this.socket = socket;
    this.waiting = [];
    this.queue = [];
    this.keep = (m) => true;
    socket.on("message", (m) => {
      const reply = decode(m);
      const w = this.waiting.find((x) => x.match(reply));
      if (w) {
        this.waiting.splice(this.waiting.indexOf(w), 1);
        w.resolve(reply);
      } else if (this.keep(reply)) {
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
    this.socket.send(encode(address, ...args), this.serverPort, "127.0.0.1");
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
  async waitForServer() {
    await waitFor("the server to answer", async () => {
      this.send("server", "ping");
      try {
        await this.next((m) => m.args[0] === "pong", 200);
        return true;
      } catch { return false; }
    });
  }
  close() {
    this.socket.close();
  }
}

// One complete frame of the scene as the server pushes it: handle -> sound.
export async function sceneFrame(client) {
  const sounds = new Map();
  for (;;) {
    const m = await client.next((r) => r.address === "client" && r.args[0] === "scene");
    const [, part, , ...rest] = m.args;
    if (part === "begin") sounds.clear();
    if (part === "sounds")
      for (let i = 0; i + 9 <= rest.length; i += 9)
        sounds.set(rest[i], { kind: rest[i + 2], x: rest[i + 4], y: rest[i + 5], z: rest[i + 6] });
    if (part === "end") return sounds;
  }
}

// ---- processes and ports ---------------------------------------------------
export async function waitFor(what, check, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function udpPortFree(port) {
  return new Promise((res) => {
    const s = dgram.createSocket("udp4");
    s.once("error", () => res(false));
    s.bind(port, () => { s.close(); res(true); });
  });
}

// A port P for the server with P + 1 free for the replies.
export async function freeUdpPortPair() {
  for (let attempt = 0; attempt < 100; ++attempt) {
    const probe = dgram.createSocket("udp4");
    await new Promise((res) => probe.bind(0, "127.0.0.1", res));
    const port = probe.address().port;
    probe.close();
    if (port < 65534 && (await udpPortFree(port)) && (await udpPortFree(port + 1)))
      return port;
  }
  throw new Error("no free port pair");
}

export function freeTcpPort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// The server and the scene view in a fresh working directory, each with its
// log there. `config` is added to the server's .dorvurc.
export class Session {
  static async start({ binary, config = "", rate = 30 }) {
    const s = new Session();
    s.work = fs.mkdtempSync(path.join(os.tmpdir(), "dorvu-scene-view-"));
    s.children = [];
    s.port = await freeUdpPortPair();
    s.httpPort = await freeTcpPort();
    fs.writeFileSync(path.join(s.work, ".dorvurc"), `udpport ${s.port}\n${config}`);
    const env = { ...process.env, HOME: s.work };
    s.start(binary, [], env, "server.log");
    const view = process.env.SCENE_VIEW || path.join(root, "tools/scene-view");
    s.start("python3", [view, "--port", String(s.port),
      "--http-port", String(s.httpPort), "--reply-address", "127.0.0.1", "--rate", String(rate)],
      env, "scene-view.log");
    s.client = await Client.open(s.port);
    await s.client.waitForServer();
    return s;
  }
  start(command, args, env, logName) {
    const logPath = path.join(this.work, logName);
    const log = fs.openSync(logPath, "w");
    const child = spawn(command, args, { cwd: this.work, env, stdio: ["ignore", log, log] });
    child.logPath = logPath;
    this.children.push(child);
  }
  logs() {
    return this.children.map((c) => "--- " + path.basename(c.logPath) + "\n" +
      (fs.existsSync(c.logPath) ? fs.readFileSync(c.logPath, "utf8") : "")).join("\n");
  }
  async openPage(width = 1100, height = 700) {
    this.browser = await puppeteer.launch({
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             `--user-data-dir=${path.join(this.work, "profile")}`],
    });
    const page = await this.browser.newPage();
    await page.setViewport({ width, height });
    await page.goto(`http://127.0.0.1:${this.httpPort}/`);
    return page;
  }
  async stop() {
    if (this.browser) await this.browser.close();
    if (this.client) this.client.close();
    for (const c of this.children) c.kill("SIGTERM");
    fs.rmSync(this.work, { recursive: true, force: true });
  }
}
