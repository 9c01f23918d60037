// End to end in a real browser: the server and tools/scene-view run as a user
// starts them, a client creates a listener and three sounds over OSC, and
// headless Chromium shows the page. The test reads back where the page drew
// each object, hovers one, drags another, and asks the server over OSC where
// that sound is now. The last view is saved as a screenshot.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { f, root, sceneFrame, Session } from "./harness.mjs";

const binary = process.env.DORVU_BINARY || path.join(root, "build/dorvu");
const artifacts = process.env.DORVU_ARTIFACTS || path.join(root, "build/artifacts");

const session = await Session.start({
  binary,
  config: "spatialization stereo\nspeaker -1 0 -1\nspeaker 1 0 -1\n",
});
try {
  const client = session.client;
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

  const page = await session.openPage(1100, 700);
  await page.waitForFunction((handles, where) => window.sceneView &&
      handles.every((h, i) => {
        const s = window.sceneView.soundState(h);
        return s && s.x === where[i].x && s.z === where[i].z;
      }), { timeout: 15000 }, placedAt.map((s) => s.handle), placedAt.map(({ x, z }) => ({ x, z })));
  // One more update draws them all.
  const seen = await page.evaluate(() => window.sceneView.updates());
  await page.waitForFunction((n) => window.sceneView.updates() > n, {}, seen);

  const drawn = await page.evaluate((handles) => handles.map((h) => window.sceneView.drawnSound(h)),
                                    placedAt.map((s) => s.handle));
  const listeners = await page.evaluate(() => window.sceneView.drawnListeners());
  // A top-down view: one scale for both axes, x to the right and z downward
  // (the front up). Fit it from the first two sounds; the third sound and
  // the listener at the origin must lie where it puts them.
  const scale = (drawn[1].x - drawn[0].x) / (placedAt[1].x - placedAt[0].x);
  assert.ok(scale > 0, "x grows to the right");
  const originX = drawn[0].x - scale * placedAt[0].x;
  const originY = drawn[0].y - scale * placedAt[0].z;
  const expect = (x, z) => ({ x: originX + scale * x, y: originY + scale * z });
  const near = (p, q) => Math.hypot(p.x - q.x, p.y - q.y) < 1;
  assert.ok(near(drawn[1], expect(placedAt[1].x, placedAt[1].z)),
            `z grows downward: ${JSON.stringify(drawn)}`);
  assert.ok(near(drawn[2], expect(placedAt[2].x, placedAt[2].z)),
            `sound ${placedAt[2].handle} drawn at ${JSON.stringify(drawn[2])}`);
  assert.equal(listeners.length, 1);
  assert.ok(near(listeners[0], expect(0, 0)), "the listener is drawn at the origin");
  assert.ok(drawn.every((d) => d.x > 0 && d.y > 0 && d.x < 830 && d.y < 700), "all in view");

  // Hovering shows the handle and the parameters.
  const box = await (await page.$("#scene")).boundingBox();
  await page.mouse.move(box.x + drawn[2].x, box.y + drawn[2].y);
  const tip = await page.$eval("#tip", (e) => e.textContent);
  assert.match(tip, new RegExp(`^tone ${placedAt[2].handle}\\n`));
  assert.match(tip, /position 0\.50 0\.00 2\.50/);

  // Drag the noise to (3, -1); the server's own scene must say it is there.
  const moved = placedAt[1];
  const to = expect(3, -1);
  await page.mouse.move(box.x + drawn[1].x, box.y + drawn[1].y);
  await page.mouse.down();
  await page.mouse.move(box.x + to.x, box.y + to.y, { steps: 12 });
  await page.mouse.up();

  client.send("server", "subscribe", "scene", f(20));
  const tolerance = 1.5 / scale;  // a pixel and a half
  const where = await (async () => {
    for (let frames = 0; frames < 100; ++frames) {
      const s = (await sceneFrame(client)).get(moved.handle);
      if (s && Math.abs(s.x - 3) < tolerance && Math.abs(s.z + 1) < tolerance)
        return s;
    }
    throw new Error("the server never moved the dragged sound");
  })();
  assert.equal(where.y, 0, "a drag keeps the height");
  const after = await sceneFrame(client);
  assert.deepEqual([after.get(placedAt[0].handle).x, after.get(placedAt[0].handle).z], [2, -3],
                   "the other sounds stay");

  await page.waitForFunction((h) => Math.abs(window.sceneView.soundState(h).x - 3) < 0.1, {},
                             moved.handle);
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, "scene-view.png") });
  console.log(`drag moved sound ${moved.handle} to ${where.x.toFixed(3)} ${where.z.toFixed(3)}; ` +
              `screenshot in ${artifacts}`);
} catch (e) {
  console.error(session.logs());
  throw e;
} finally {
  await session.stop();
}
