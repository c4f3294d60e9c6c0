// What the web edition's browser tests share: Debian's Chromium driven headless through
// playwright-core, a static server on 127.0.0.1 that serves the built site (or a copy of it with
// another tune, none, or a broken one), the page's console, and the native program's frames.
// Used by web/tests/*.test.js and web/bench/bench.js.
"use strict";

const { chromium } = require("playwright-core");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");

const repo = path.resolve(__dirname, "..", "..");
// The built site (web/build.sh's output) and the native program, as web/test.sh passes them.
const siteDir = path.resolve(process.env.TINDROVA_SITE || path.join(repo, "build-web", "site"));
const nativeProgram = path.resolve(process.env.TINDROVA_NATIVE || path.join(repo, "build", "tindrova"));
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";

const kWidth = 800, kHeight = 600, kFrameBytes = kWidth * kHeight * 4;

// Something that is no MPEG audio and no other format the browser knows: bytes of a fixed
// generator, so every run serves the same file.
function brokenMusic() {
  const bytes = Buffer.alloc(16384);
  let x = 12345;
  for (let i = 0; i < bytes.length; ++i) {
    x = (Math.imul(x, 1103515245) + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

// The tune each variant of the site plays: the shipped one, the 2 s clip made by the project's
// synthesiser, none at all, a broken file or an empty one. Over HTTP three more serve it badly
// (see `trickles`).
const variants = {
  site: () => fs.readFileSync(path.join(siteDir, "tindrova.mp3")),
  short: () => fs.readFileSync(path.join(repo, "tests", "data", "short.mp3")),
  missing: () => null,
  broken: brokenMusic,
  empty: () => Buffer.alloc(0),
  stalled: () => fs.readFileSync(path.join(repo, "tests", "data", "short.mp3")),
  headers: () => fs.readFileSync(path.join(repo, "tests", "data", "short.mp3")),
  slow: () => fs.readFileSync(path.join(repo, "tests", "data", "short.mp3")),
};
// The Content-Security-Policy headers three more variants serve the site with: what the page
// needs, the same without blob: media (the tune in memory), and without 'wasm-unsafe-eval'.
const policies = {
  csp: "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; media-src 'self' blob:",
  cspnoblob: "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'",
  cspstrict: "default-src 'self'; script-src 'self'",
};
for (const name of Object.keys(policies)) variants[name] = variants.site;
// How the bad servers send the tune: never answering, the headers and then nothing, or the 2 s
// clip (16 KB, 64 kbit/s) at 4 KB/s, half its bitrate.
const trickles = {
  stalled: () => {},
  headers: (response, body) => { response.writeHead(200, { "Content-Type": "audio/mpeg", "Content-Length": body.length }); response.flushHeaders(); },
  slow: (response, body) => {
    response.writeHead(200, { "Content-Type": "audio/mpeg", "Content-Length": body.length, "Cache-Control": "no-store" });
    let at = 0;
    const timer = setInterval(() => {
      if (response.destroyed) { clearInterval(timer); return; }
      response.write(body.subarray(at, at + 400));
      at += 400;
      if (at >= body.length) { clearInterval(timer); response.end(); }
    }, 100);
  },
};

const contentTypes = { ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm", ".css": "text/css",
                       ".png": "image/png", ".mp3": "audio/mpeg" };

// Serves /VARIANT/FILE from the site folder, with the variant's tune as tindrova.mp3. Resolves to
// { base, close } where base is "http://127.0.0.1:PORT".
function startServer() {
  const server = http.createServer((request, response) => {
    const [, variant, ...rest] = decodeURIComponent(new URL(request.url, "http://x").pathname).split("/");
    const file = rest.join("/");
    let body = null;
    if (trickles[variant] && file === "tindrova.mp3" && request.method === "GET") {
      trickles[variant](response, variants[variant]());
      return;
    }
    if (variants[variant] && file === "tindrova.mp3") {
      body = variants[variant]();
    } else if (variants[variant] && /^[\w.-]+$/.test(file) && fs.existsSync(path.join(siteDir, file))) {
      body = fs.readFileSync(path.join(siteDir, file));
    }
    if (body === null) {
      response.writeHead(404, { "Content-Type": "text/plain" });
      response.end("not found");
      return;
    }
    response.writeHead(200, { "Content-Type": contentTypes[path.extname(file)] || "application/octet-stream",
                              "Content-Length": body.length, "Cache-Control": "no-store",
                              ...(policies[variant] ? { "Content-Security-Policy": policies[variant] } : {}) });
    response.end(request.method === "HEAD" ? undefined : body);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({
      base: `http://127.0.0.1:${server.address().port}`,
      close: () => new Promise((done) => { server.closeAllConnections(); server.close(done); }),
    }));
  });
}

// A copy of the site in a fresh folder with the variant's tune, for file:// pages.
function siteCopy(variant) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `tindrova-site-${variant}-`));
  for (const name of fs.readdirSync(siteDir)) fs.copyFileSync(path.join(siteDir, name), path.join(dir, name));
  const music = variants[variant]();
  if (music) fs.writeFileSync(path.join(dir, "tindrova.mp3"), music);
  else fs.rmSync(path.join(dir, "tindrova.mp3"));
  return dir;
}

// Debian's Chromium, headless, in a fresh profile that is removed when it closes. `contextOptions`
// go to playwright's context (hasTouch for taps, deviceScaleFactor).
async function launchBrowser(extraArgs = [], contextOptions = {}) {
  if (!fs.existsSync(chromiumPath)) throw new Error(`no Chromium at ${chromiumPath} (scripts/setup.sh --web-tests installs it)`);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tindrova-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    viewport: { width: 1024, height: 768 },
    ...contextOptions,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync", ...extraArgs],
  });
  return {
    context,
    profile,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A new page that records its console messages, uncaught errors and failed requests as lines
// "TYPE: text".
async function openPage(browser) {
  const page = await browser.context.newPage();
  const messages = [];
  page.on("console", (m) => messages.push(`${m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => messages.push(`pageerror: ${e.message}`));
  page.on("requestfailed", (r) => messages.push(`requestfailed: ${r.url()} ${r.failure() && r.failure().errorText}`));
  return { page, messages };
}

// The console's errors and warnings (and uncaught errors, failed requests).
function complaints(messages) {
  return messages.filter((m) => !/^(log|info|debug|verbose):/.test(m));
}

// Waits for document.body.dataset.state; 30 s by default, as a loaded machine can take that long
// to start a page (the wait is for a state, not a figure).
function waitForState(page, state, timeout = 30000) {
  return page.waitForFunction((s) => document.body.dataset.state === s, state, { timeout });
}

// Frame `frame` of seed `seed` as the native program draws it (--render, raw 0x00RRGGBB words),
// bytes B, G, R, 0. `seed` is a number, or the seed options as a list ("--seed", "1", ...).
function nativeFrame(seed, frame) {
  return new Promise((resolve, reject) => {
    const every = Math.max(1, frame - 1);  // writes frames 1 and `frame` only
    const seedArgs = Array.isArray(seed) ? seed : ["--seed", String(seed)];
    const child = spawn(nativeProgram, ["--render", String(frame), "--every", String(every), "--out", "-",
                                        ...seedArgs], { stdio: ["ignore", "pipe", "pipe"] });
    const chunks = [];
    let stderr = "";
    child.stdout.on("data", (c) => chunks.push(c));
    child.stderr.on("data", (c) => { stderr += c; });
    child.on("error", reject);
    child.on("close", (code) => {
      const all = Buffer.concat(chunks);
      if (code !== 0 || all.length < kFrameBytes) {
        reject(new Error(`${nativeProgram} --render ${frame} --seed ${seed} gave exit ${code}: ${stderr}`));
        return;
      }
      resolve(all.subarray(all.length - kFrameBytes));
    });
  });
}

// The canvas's pixels, bytes R, G, B, A, read back through getImageData.
async function canvasPixels(page) {
  const base64 = await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(text);
  });
  return Buffer.from(base64, "base64");
}

// Compares the canvas's R, G, B, A with the native B, G, R, 0: the count of pixels that differ
// and the first of them, as "x,y canvas #RRGGBBAA native #RRGGBB".
function compareFrames(rgba, bgr0) {
  let differ = 0, first = "";
  for (let i = 0; i < kWidth * kHeight; ++i) {
    const o = i * 4;
    if (rgba[o] !== bgr0[o + 2] || rgba[o + 1] !== bgr0[o + 1] || rgba[o + 2] !== bgr0[o] || rgba[o + 3] !== 255) {
      if (!differ++) {
        const hex = (b) => b.toString(16).padStart(2, "0");
        first = `${i % kWidth},${Math.floor(i / kWidth)} canvas #${hex(rgba[o])}${hex(rgba[o + 1])}${hex(rgba[o + 2])}` +
                `${hex(rgba[o + 3])} native #${hex(bgr0[o + 2])}${hex(bgr0[o + 1])}${hex(bgr0[o])}`;
      }
    }
  }
  return { differ, first };
}

// The colours in a native frame other than the field's, the background's and the first balls'
// (white, black, yellow): a respawned ball brings one.
function respawnColours(bgr0) {
  const seen = new Set();
  for (let o = 0; o < bgr0.length; o += 4) {
    const c = bgr0[o] | bgr0[o + 1] << 8 | bgr0[o + 2] << 16;
    if (c !== 0 && c !== 0xffffff && c !== 0xffff00) seen.add(c);
  }
  return seen.size;
}

module.exports = {
  repo, siteDir, nativeProgram, kWidth, kHeight, policies, startServer, siteCopy, launchBrowser, openPage, complaints,
  waitForState, nativeFrame, canvasPixels, compareFrames, respawnColours,
};
