// The scene page: polls the scene-view program for the latest scene and draws
// it top down, x to the right and the front (-z) up.
"use strict";

const ROW = 9;  // handle, listener, kind, playing, x, y, z, gain, level
const POLL_MS = 33;
// Above this many sounds each is drawn as a small square of its kind's
// colour, without the level-sized disc or the outline.
const THIN_ABOVE = 3000;
const KIND_COLOURS = ["#f5a524", "#7aa2f7", "#4ec98a", "#f7768e", "#bb9af7"];
const HIT_PIXELS = 10;

const canvas = document.getElementById("scene");
const ctx = canvas.getContext("2d");
const tip = document.getElementById("tip");
const listenerSelect = document.getElementById("listener");

const state = {
  scene: null,
  rows: new Float32Array(0),
  count: 0,
  updates: 0,
  updateTimes: [],
  passHistory: [],
  fetchMillis: 0,  // summed over all updates
  drawMillis: 0,
};
const view = { cx: 0, cz: 0, scale: 40, fittedTo: "", userMoved: false };
// Positions the user is dragging or has just dropped, drawn in place of what
// the server last said until the server agrees (or a second has passed).
const overrides = new Map();
let drag = null;
let pan = null;
let mouse = null;
// What the last draw put where, for hovering and for the tests.
let drawn = { listeners: [], sounds: null, count: 0 };

function kindName(code) {
  return (state.scene && state.scene.kinds[code]) || "sound";
}

function toScreen(x, z) {
  return [canvas.clientWidth / 2 + (x - view.cx) * view.scale,
          canvas.clientHeight / 2 + (z - view.cz) * view.scale];
}

function toWorld(px, py) {
  return [view.cx + (px - canvas.clientWidth / 2) / view.scale,
          view.cz + (py - canvas.clientHeight / 2) / view.scale];
}

function key(kind, handle) {
  return kind + ":" + handle;
}

function placed(kind, handle, x, y, z) {
  const o = overrides.get(key(kind, handle));
  if (!o)
    return [x, y, z];
  const agrees = Math.abs(o.x - x) < 1e-3 && Math.abs(o.z - z) < 1e-3;
  if (!o.dragging && (agrees || performance.now() > o.until)) {
    overrides.delete(key(kind, handle));
    return [x, y, z];
  }
  return [o.x, y, o.z];
}

// The box around everything there is to see, as [minX, maxX, minZ, maxZ].
function extent() {
  let minX = Infinity, maxX = -Infinity, minZ = Infinity, maxZ = -Infinity;
  const take = (x, z) => {
    minX = Math.min(minX, x); maxX = Math.max(maxX, x);
    minZ = Math.min(minZ, z); maxZ = Math.max(maxZ, z);
  };
  for (const l of state.scene.listeners) take(l[1], l[3]);
  for (const s of state.scene.speakers) take(s[0], s[2]);
  for (let i = 0; i < state.count; ++i) take(state.rows[i * ROW + 4], state.rows[i * ROW + 6]);
  return minX <= maxX ? [minX, maxX, minZ, maxZ] : null;
}

// Until the user pans, zooms or drags, the view follows the scene: it fits
// whenever the extent of the scene changes.
function fit() {
  const box = extent();
  if (!box)
    return;
  const [minX, maxX, minZ, maxZ] = box;
  view.cx = (minX + maxX) / 2;
  view.cz = (minZ + maxZ) / 2;
  const span = Math.max(maxX - minX, maxZ - minZ, 4);
  view.scale = 0.7 * Math.min(canvas.clientWidth, canvas.clientHeight) / span;
  view.fittedTo = box.join(",") + "@" + canvas.clientWidth + "x" + canvas.clientHeight;
}

function followScene() {
  if (view.userMoved)
    return;
  const box = extent();
  if (box && box.join(",") + "@" + canvas.clientWidth + "x" + canvas.clientHeight !== view.fittedTo)
    fit();
}

function resize(c) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.round(c.clientWidth * ratio), h = Math.round(c.clientHeight * ratio);
  if (c.width !== w || c.height !== h) {
    c.width = w;
    c.height = h;
  }
  const g = c.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  return g;
}

function drawGrid() {
  const w = canvas.clientWidth, h = canvas.clientHeight;
  let step = 1;
  while (step * view.scale < 30) step *= 2;
  while (step * view.scale > 120) step /= 2;
  const [x0, z0] = toWorld(0, 0);
  const [x1, z1] = toWorld(w, h);
  ctx.lineWidth = 1;
  ctx.strokeStyle = "#20242c";
  ctx.beginPath();
  for (let x = Math.floor(x0 / step) * step; x <= x1; x += step) {
    const [px] = toScreen(x, 0);
    ctx.moveTo(Math.round(px) + 0.5, 0);
    ctx.lineTo(Math.round(px) + 0.5, h);
  }
  for (let z = Math.floor(z0 / step) * step; z <= z1; z += step) {
    const [, py] = toScreen(0, z);
    ctx.moveTo(0, Math.round(py) + 0.5);
    ctx.lineTo(w, Math.round(py) + 0.5);
  }
  ctx.stroke();
  const [ox, oz] = toScreen(0, 0);
  ctx.strokeStyle = "#2f3542";
  ctx.beginPath();
  ctx.moveTo(ox, 0); ctx.lineTo(ox, h);
  ctx.moveTo(0, oz); ctx.lineTo(w, oz);
  ctx.stroke();
  ctx.fillStyle = "#5c6475";
  ctx.font = "11px system-ui, sans-serif";
  ctx.fillText("grid " + step + " unit" + (step === 1 ? "" : "s") + " · front (−z) up", 8, h - 8);
}

function listenerInView() {
  const handle = Number(listenerSelect.value);
  const listeners = state.scene ? state.scene.listeners : [];
  return listeners.find((l) => l[0] === handle) || listeners[0] || null;
}

function drawSpeakers(listener) {
  const speakers = state.scene.speakers;
  if (!listener || speakers.length === 0)
    return;
  const [lx, , lz] = placed("listener", listener[0], listener[1], listener[2], listener[3]);
  const [px, py] = toScreen(lx, lz);
  ctx.setLineDash([4, 4]);
  ctx.strokeStyle = "#3c4456";
  ctx.beginPath();
  for (const s of speakers) {
    const [sx, sy] = toScreen(s[0], s[2]);
    ctx.moveTo(px, py);
    ctx.lineTo(sx, sy);
  }
  ctx.stroke();
  ctx.setLineDash([]);
  speakers.forEach((s, i) => {
    const [sx, sy] = toScreen(s[0], s[2]);
    ctx.fillStyle = "#9aa3b5";
    ctx.fillRect(sx - 6, sy - 6, 12, 12);
    ctx.fillStyle = "#15171c";
    ctx.font = "bold 10px system-ui, sans-serif";
    ctx.textAlign = "center";
    ctx.fillText(String(i), sx, sy + 3.5);
    ctx.textAlign = "start";
  });
}

// Packed colours (ABGR, as a little-endian Uint32 view of RGBA pixels) for
// the squares of a thinned view.
const KIND_PIXELS = KIND_COLOURS.map((c) => 0xff000000 | (parseInt(c.slice(5, 7), 16) << 16) |
                                       (parseInt(c.slice(3, 5), 16) << 8) | parseInt(c.slice(1, 3), 16));
const FADED_PIXEL = 0xff4a3f3a;
const thinLayer = document.createElement("canvas");

// Many sounds: 3-pixel squares written straight into an image, one
// drawImage for all.
function drawThinSounds(inView, positions, n) {
  const w = Math.max(1, Math.floor(canvas.clientWidth)), h = Math.max(1, Math.floor(canvas.clientHeight));
  if (thinLayer.width !== w || thinLayer.height !== h) {
    thinLayer.width = w;
    thinLayer.height = h;
  }
  const g = thinLayer.getContext("2d");
  const image = g.createImageData(w, h);
  const pixels = new Uint32Array(image.data.buffer);
  const rows = state.rows;
  for (let i = 0; i < n; ++i) {
    const x = Math.round(positions[i * 3]), y = Math.round(positions[i * 3 + 1]);
    if (x < 1 || y < 1 || x >= w - 1 || y >= h - 1)
      continue;
    const r = i * ROW;
    const kind = rows[r + 2] >= 0 && rows[r + 2] < KIND_PIXELS.length ? rows[r + 2] : 0;
    const colour = inView === null || rows[r + 1] === inView ? KIND_PIXELS[kind] : FADED_PIXEL;
    for (let dy = -1; dy <= 1; ++dy) {
      const at = (y + dy) * w + x;
      pixels[at - 1] = colour;
      pixels[at] = colour;
      pixels[at + 1] = colour;
    }
  }
  g.putImageData(image, 0, 0);
  ctx.drawImage(thinLayer, 0, 0, w, h);
}

function drawSounds(inView) {
  const n = state.count, rows = state.rows;
  const thin = n > THIN_ABOVE;
  const positions = new Float32Array(n * 3);  // screen x, screen y, radius
  const w = canvas.clientWidth, h = canvas.clientHeight;
  const k = view.scale, ox = w / 2 - view.cx * k, oy = h / 2 - view.cz * k;
  const moved = overrides.size > 0;
  for (let i = 0; i < n; ++i) {
    const r = i * ROW;
    let x = rows[r + 4], z = rows[r + 6];
    if (moved)
      [x, , z] = placed("sound", rows[r], x, rows[r + 5], z);
    positions[i * 3] = ox + x * k;
    positions[i * 3 + 1] = oy + z * k;
    positions[i * 3 + 2] = thin ? 1.5 : 4 + 14 * Math.sqrt(Math.min(1, rows[r + 8]));
  }
  drawn.sounds = positions;
  drawn.count = n;
  if (thin) {
    drawThinSounds(inView, positions, n);
    return;
  }
  const paths = KIND_COLOURS.map(() => new Path2D());
  const hollow = KIND_COLOURS.map(() => new Path2D());
  const faded = new Path2D();
  for (let i = 0; i < n; ++i) {
    const r = i * ROW;
    const sx = positions[i * 3], sy = positions[i * 3 + 1], radius = positions[i * 3 + 2];
    if (sx < -radius || sy < -radius || sx > w + radius || sy > h + radius)
      continue;
    const kind = rows[r + 2] >= 0 && rows[r + 2] < KIND_COLOURS.length ? rows[r + 2] : 0;
    const target = inView !== null && rows[r + 1] !== inView ? faded
                 : rows[r + 3] ? paths[kind] : hollow[kind];
    target.moveTo(sx + radius, sy);
    target.arc(sx, sy, radius, 0, 2 * Math.PI);
  }
  ctx.fillStyle = "#3a3f4a";
  ctx.fill(faded);
  KIND_COLOURS.forEach((colour, kind) => {
    ctx.globalAlpha = 0.85;
    ctx.fillStyle = colour;
    ctx.fill(paths[kind]);
    ctx.globalAlpha = 1;
    ctx.lineWidth = 1.5;
    ctx.strokeStyle = colour;
    ctx.stroke(hollow[kind]);
  });
}

function drawListeners(inViewHandle) {
  drawn.listeners = [];
  for (const l of state.scene.listeners) {
    const [x, , z] = placed("listener", l[0], l[1], l[2], l[3]);
    const [sx, sy] = toScreen(x, z);
    const fx = l[4], fz = l[6];
    const len = Math.hypot(fx, fz) || 1;
    const tipX = sx + (fx / len) * 22, tipY = sy + (fz / len) * 22;
    ctx.strokeStyle = l[0] === inViewHandle ? "#ffffff" : "#8b93a5";
    ctx.fillStyle = l[0] === inViewHandle ? "#e8ebf2" : "#8b93a5";
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(sx, sy);
    ctx.lineTo(tipX, tipY);
    ctx.stroke();
    ctx.beginPath();
    ctx.arc(sx, sy, 8, 0, 2 * Math.PI);
    ctx.fill();
    ctx.fillStyle = "#15171c";
    ctx.font = "bold 9px system-ui, sans-serif";
    ctx.textAlign = "center";
    ctx.fillText("L" + l[0], sx, sy + 3);
    ctx.textAlign = "start";
    drawn.listeners.push({ handle: l[0], x: sx, y: sy });
  }
}

function draw() {
  resize(canvas);
  ctx.fillStyle = "#15171c";
  ctx.fillRect(0, 0, canvas.clientWidth, canvas.clientHeight);
  if (!state.scene)
    return;
  followScene();
  drawGrid();
  const listener = listenerInView();
  const inView = listener ? listener[0] : null;
  drawSpeakers(listener);
  drawSounds(inView);
  drawListeners(inView);
  document.getElementById("thinning").textContent = state.count > THIN_ABOVE
    ? state.count + " sounds: drawn as squares, without level sizes" : "";
  showTip();
}

function statusFields(status) {
  // The status reply: see the server's README for its fields.
  if (!status || status.length === 0)
    return null;
  const named = {};
  for (let i = 0; i + 1 < status.length; i += 2)
    if (typeof status[i] === "string")
      named[status[i]] = status[i + 1];
  return named;
}

function drawMeters() {
  const c = document.getElementById("meters");
  const g = resize(c);
  const w = c.clientWidth, h = c.clientHeight;
  g.fillStyle = "#121419";
  g.fillRect(0, 0, w, h);
  const levels = state.scene ? state.scene.levels : [];
  const toX = (v) => Math.max(0, (20 * Math.log10(Math.max(v, 1e-6)) + 60) / 60) * (w - 40);
  const band = levels.length ? Math.min(20, (h - 14) / levels.length) : 0;
  levels.forEach((level, ch) => {
    const y = 4 + ch * band;
    g.fillStyle = "#2e3a2e";
    g.fillRect(30, y, toX(level.peak), band - 4);
    g.fillStyle = level.peak >= 0.999 ? "#f7768e" : "#4ec98a";
    g.fillRect(30, y, toX(level.rms), band - 4);
    g.fillStyle = "#8b93a5";
    g.font = "10px system-ui, sans-serif";
    g.fillText("ch" + ch, 2, y + band - 6);
  });
  g.fillStyle = "#5c6475";
  g.font = "10px system-ui, sans-serif";
  g.fillText("−60 dBFS", 30, h - 2);
  g.fillText("0", w - 14, h - 2);
}

function drawPassStrip(fields) {
  const c = document.getElementById("passes");
  const g = resize(c);
  const w = c.clientWidth, h = c.clientHeight;
  g.fillStyle = "#121419";
  g.fillRect(0, 0, w, h);
  const note = document.getElementById("passnote");
  if (!fields || fields.blockMicros === undefined) {
    note.textContent = "the server does not report pass times";
    return;
  }
  state.passHistory.push([fields.passMeanMicros, fields.passLongestMicros]);
  if (state.passHistory.length > w)
    state.passHistory.shift();
  const period = fields.blockMicros;
  const toY = (us) => h - Math.min(1.5, us / period) / 1.5 * h;
  g.strokeStyle = "#f7768e";
  g.beginPath();
  g.moveTo(0, toY(period)); g.lineTo(w, toY(period));
  g.stroke();
  state.passHistory.forEach(([mean, longest], i) => {
    g.fillStyle = "#3c4f7a";
    g.fillRect(i, toY(longest), 1, h - toY(longest));
    g.fillStyle = "#7aa2f7";
    g.fillRect(i, toY(mean), 1, h - toY(mean));
  });
  note.textContent = "mean " + Math.round(fields.passMeanMicros) + " µs, longest " +
    Math.round(fields.passLongestMicros) + " µs of " + Math.round(period) + " µs";
}

function showCounters(fields) {
  const rows = [];
  const s = state.scene;
  const now = performance.now();
  state.updateTimes = state.updateTimes.filter((t) => now - t < 1000);
  rows.push(["page updates / s", state.updateTimes.length]);
  // The server's own counts come with its status; without it, the view's.
  if (!fields) {
    rows.push(["listeners", s.listeners.length]);
    rows.push(["sounds", state.count]);
  }
  rows.push(["scene frames", s.frames]);
  rows.push(["frames with datagrams lost", s.incompleteFrames]);
  if (fields)
    for (const [name, value] of Object.entries(fields))
      rows.push([name, typeof value === "number" && !Number.isInteger(value) ? value.toFixed(1) : value]);
  rows.push(["datagrams received", s.datagrams]);
  rows.push(["datagrams unreadable", s.badDatagrams]);
  document.getElementById("counters").innerHTML = rows
    .map(([k, v]) => "<tr><td>" + k + "</td><td class=n>" + v + "</td></tr>").join("");
}

function updateListenerChoice() {
  const handles = state.scene.listeners.map((l) => String(l[0]));
  const shown = Array.from(listenerSelect.options).map((o) => o.value);
  if (handles.join(",") === shown.join(","))
    return;
  const chosen = listenerSelect.value;
  listenerSelect.innerHTML = handles.map((h) => "<option>" + h + "</option>").join("");
  if (handles.includes(chosen))
    listenerSelect.value = chosen;
}

function showLegend() {
  document.getElementById("legend").innerHTML = state.scene.kinds
    .map((k, i) => "<span><i style='background:" + KIND_COLOURS[i] + "'></i>" + k + "</span>").join("");
}

async function poll() {
  const started = performance.now();
  try {
    // One request: the state as JSON after its length, then the rows.
    const body = await (await fetch("/frame")).arrayBuffer();
    const fetched = performance.now();
    const length = new DataView(body).getUint32(0, true);
    const scene = JSON.parse(new TextDecoder().decode(new Uint8Array(body, 4, length)));
    state.scene = scene;
    state.rows = new Float32Array(body, 4 + length);
    state.count = Math.floor(state.rows.length / ROW);
    state.updates += 1;
    state.updateTimes.push(performance.now());
    if (state.updates === 1)
      showLegend();
    updateListenerChoice();
    const fields = statusFields(scene.status);
    draw();
    drawMeters();
    drawPassStrip(fields);
    showCounters(fields);
    state.fetchMillis += fetched - started;
    state.drawMillis += performance.now() - fetched;
  } catch (e) {
    document.getElementById("passnote").textContent = "scene-view is not answering";
  }
  setTimeout(poll, Math.max(0, POLL_MS - (performance.now() - started)));
}

// The object under the pointer: listeners first, then the nearest sound.
function hit(px, py) {
  for (const l of drawn.listeners)
    if (Math.hypot(l.x - px, l.y - py) <= HIT_PIXELS)
      return { kind: "listener", handle: l.handle };
  let best = -1, bestDistance = Infinity;
  const p = drawn.sounds;
  for (let i = 0; p && i < drawn.count; ++i) {
    const d = Math.hypot(p[i * 3] - px, p[i * 3 + 1] - py);
    if (d <= Math.max(HIT_PIXELS, p[i * 3 + 2]) && d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best < 0 ? null : { kind: "sound", handle: state.rows[best * ROW], row: best };
}

function describe(target) {
  if (target.kind === "listener") {
    const l = state.scene.listeners.find((x) => x[0] === target.handle);
    if (!l) return "";
    return "listener " + l[0] + "\nposition " + [l[1], l[2], l[3]].map((v) => v.toFixed(2)).join(" ") +
      "\nfacing   " + [l[4], l[5], l[6]].map((v) => v.toFixed(2)).join(" ");
  }
  const r = target.row * ROW, rows = state.rows;
  return kindName(rows[r + 2]) + " " + rows[r] +
    "\nlistener " + rows[r + 1] +
    "\nplaying  " + (rows[r + 3] ? "yes" : "no") +
    "\nposition " + [rows[r + 4], rows[r + 5], rows[r + 6]].map((v) => v.toFixed(2)).join(" ") +
    "\ngain     " + rows[r + 7].toFixed(4) +
    "\nlevel    " + rows[r + 8].toFixed(4);
}

function showTip() {
  const target = mouse && !pan ? (drag || hit(mouse.x, mouse.y)) : null;
  if (!target || !state.scene) {
    tip.style.display = "none";
    return;
  }
  if (target.kind === "sound") {
    const i = findRow(target.handle);
    if (i < 0) { tip.style.display = "none"; return; }
    target.row = i;
  }
  tip.textContent = describe(target);
  tip.style.display = "block";
  tip.style.left = mouse.x + 14 + "px";
  tip.style.top = mouse.y + 14 + "px";
}

function findRow(handle) {
  for (let i = 0; i < state.count; ++i)
    if (state.rows[i * ROW] === handle)
      return i;
  return -1;
}

let lastMoveSent = 0;
function sendMove(final) {
  const now = performance.now();
  if (!final && now - lastMoveSent < 40)
    return;
  lastMoveSent = now;
  const o = overrides.get(key(drag.kind, drag.handle));
  fetch("/move", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ kind: drag.kind, handle: drag.handle, x: o.x, y: drag.y, z: o.z }),
  });
}

function pointer(e) {
  const rect = canvas.getBoundingClientRect();
  return { x: e.clientX - rect.left, y: e.clientY - rect.top };
}

canvas.addEventListener("mousedown", (e) => {
  mouse = pointer(e);
  const target = hit(mouse.x, mouse.y);
  view.userMoved = true;
  if (!target) {
    pan = { x: mouse.x, y: mouse.y, cx: view.cx, cz: view.cz };
    return;
  }
  let y = 0;
  if (target.kind === "sound") {
    y = state.rows[target.row * ROW + 5];
  } else {
    const l = state.scene.listeners.find((x) => x[0] === target.handle);
    y = l ? l[2] : 0;
  }
  const [x, z] = toWorld(mouse.x, mouse.y);
  drag = { kind: target.kind, handle: target.handle, y };
  overrides.set(key(drag.kind, drag.handle), { x, z, dragging: true, until: 0 });
  e.preventDefault();
});

window.addEventListener("mousemove", (e) => {
  mouse = pointer(e);
  if (drag) {
    const [x, z] = toWorld(mouse.x, mouse.y);
    overrides.set(key(drag.kind, drag.handle), { x, z, dragging: true, until: 0 });
    sendMove(false);
  } else if (pan) {
    view.cx = pan.cx - (mouse.x - pan.x) / view.scale;
    view.cz = pan.cz - (mouse.y - pan.y) / view.scale;
  }
  draw();
});

window.addEventListener("mouseup", () => {
  if (drag) {
    const o = overrides.get(key(drag.kind, drag.handle));
    sendMove(true);
    o.dragging = false;
    o.until = performance.now() + 1000;
  }
  drag = null;
  pan = null;
  draw();
});

canvas.addEventListener("mouseleave", () => { if (!drag) { mouse = null; showTip(); } });

canvas.addEventListener("wheel", (e) => {
  const p = pointer(e);
  const [x, z] = toWorld(p.x, p.y);
  view.userMoved = true;
  view.scale *= Math.exp(-e.deltaY * 0.0015);
  view.scale = Math.min(2000, Math.max(0.01, view.scale));
  view.cx = x - (p.x - canvas.clientWidth / 2) / view.scale;
  view.cz = z - (p.y - canvas.clientHeight / 2) / view.scale;
  draw();
  e.preventDefault();
}, { passive: false });

document.getElementById("fit").addEventListener("click", () => {
  view.userMoved = false;
  fit();
  draw();
});
listenerSelect.addEventListener("change", draw);
window.addEventListener("resize", draw);

// For tests and measurements: what the page drew and how often it updates.
window.sceneView = {
  updates: () => state.updates,
  updatesLastSecond: () => state.updateTimes.filter((t) => performance.now() - t < 1000).length,
  soundCount: () => state.count,
  millisPerUpdate: () => ({ fetch: state.fetchMillis / state.updates, draw: state.drawMillis / state.updates }),
  toScreen: (x, z) => toScreen(x, z),
  drawnListeners: () => drawn.listeners.slice(),
  drawnSound: (handle) => {
    const i = findRow(handle);
    if (i < 0 || !drawn.sounds || i >= drawn.count) return null;
    return { x: drawn.sounds[i * 3], y: drawn.sounds[i * 3 + 1], radius: drawn.sounds[i * 3 + 2] };
  },
  soundState: (handle) => {
    const i = findRow(handle);
    if (i < 0) return null;
    const r = Array.from(state.rows.subarray(i * ROW, (i + 1) * ROW));
    return { handle: r[0], listener: r[1], kind: kindName(r[2]), playing: r[3],
             x: r[4], y: r[5], z: r[6], gain: r[7], level: r[8] };
  },
};

poll();
