// How smoothly the scene view follows a large scene: the real server (with
// "messagesperpass 0", so a table fills quickly), tools/scene-view pushing 25
// times a second, and the page in headless Chromium. For N sounds it prints
// the page's updates a second and how often a whole frame of the scene
// reaches the view.
//
//   node bench/scene_view_rate.mjs BUILD/dorvu [N ...]     (default 1000 32768)
import path from "node:path";
import { f, Session } from "../tests/browser/harness.mjs";

const binary = path.resolve(process.argv[2]);
const counts = process.argv.length > 3 ? process.argv.slice(3).map(Number) : [1000, 32768];
const PLAYING = 1000;
const SECONDS = 5;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

for (const n of counts) {
  const session = await Session.start({
    binary,
    rate: 25,
    config: "spatialization stereo\nspeaker -1 0 -1\nspeaker 1 0 -1\nmessagesperpass 0\n",
  });
  try {
    const client = session.client;
    const listener = await client.handle("server", "listener");
    // Only the answers to the pings that pace the batches are kept.
    client.keep = (m) => m.args[0] === "pong";
    const batchDone = async () => {
      client.send("server", "ping");
      await client.next((m) => m.args[0] === "pong", 30000);
    };
    // A fresh server numbers the sounds from 1.
    for (let i = 0; i < n; i += 128) {
      for (let j = i; j < Math.min(n, i + 128); ++j)
        client.send("server", "tone", listener);
      await batchDone();
    }
    for (let i = 0; i < n; i += 128) {
      for (let j = i; j < Math.min(n, i + 128); ++j) {
        const angle = j * 2.399963, radius = 1 + 9 * Math.sqrt(j / n);
        client.send("object", j + 1, "position", f(radius * Math.cos(angle)), f(0),
                    f(radius * Math.sin(angle)));
        client.send("object", j + 1, "attenuation", 2);
        if (j < PLAYING) client.send("object", j + 1, "play");
      }
      await batchDone();
    }
    const page = await session.openPage(1100, 700);
    await page.waitForFunction((count) => window.sceneView && window.sceneView.soundCount() === count,
                               { timeout: 180000, polling: 200 }, n);
    await sleep(1000);
    const measure = () => page.evaluate(async () => ({
      updates: window.sceneView.updates(),
      millis: window.sceneView.millisPerUpdate(),
      ...(({ frames, incompleteFrames, datagrams }) => ({ frames, incompleteFrames, datagrams }))(
        await (await fetch("/state")).json()),
      at: performance.now(),
    }));
    const a = await measure();
    await sleep(SECONDS * 1000);
    const b = await measure();
    const seconds = (b.at - a.at) / 1000;
    console.log(`scene view, ${n} sounds (${Math.min(n, PLAYING)} playing): ` +
                `${((b.updates - a.updates) / seconds).toFixed(1)} page updates/s, ` +
                `${((b.frames - a.frames) / seconds).toFixed(2)} scene frames/s ` +
                `(${b.incompleteFrames - a.incompleteFrames} with datagrams lost, ` +
                `${((b.datagrams - a.datagrams) / seconds).toFixed(0)} datagrams/s); ` +
                `per update ${b.millis.fetch.toFixed(1)} ms fetching, ${b.millis.draw.toFixed(1)} ms drawing`);
  } finally {
    await session.stop();
  }
}
