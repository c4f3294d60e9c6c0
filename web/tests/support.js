// What the web edition's browser tests share: Debian's Chromium driven headless through
// playwright-core (headful through puppeteer-core where a tab must really hide), a static server on 127.0.0.1 that serves the built site (or a copy of it with
// another tune, none, or a broken one), one browser and server per group of tests, the page's
// console, the native program's frames, and the three engines (Chromium, Firefox ESR over
// WebDriver BiDi, WebKitGTK over WebDriver) behind one small page interface.
// Used by web/tests/*.test.js and web/bench/*.js; node's test runner, one test at a time.
"use strict";

const { chromium } = require("playwright-core");
const { before, after, describe } = require("node:test");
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

// One browser (launchBrowser's arguments) and one server for the tests of the enclosing
// describe(): started before its first test, closed after its last. The returned object's
// `browser` and `server` are set once the tests run.
function useBrowserAndServer(extraArgs = [], contextOptions = {}) {
  const env = { browser: null, server: null };
  before(async () => {
    [env.browser, env.server] = await Promise.all([launchBrowser(extraArgs, contextOptions), startServer()]);
  });
  after(async () => {
    if (env.browser) await env.browser.close();
    if (env.server) await env.server.close();
  });
  return env;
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

// The canvas's pixels, bytes R, G, B, A, read back through getImageData; `page` is playwright's
// or an engine's (see engines below).
async function canvasPixels(page) {
  return Buffer.from(await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let text = "";
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(text);
  }), "base64");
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

// ---- The three engines behind one page interface ------------------------------------------
// Chromium through playwright-core (as above), Firefox ESR through puppeteer-core over WebDriver
// BiDi, WebKitGTK through Debian's WebKitWebDriver (its MiniBrowser, in a private Xvfb) with
// selenium-webdriver; the last two play into a private PulseAudio. A page of any of them offers:
// goto(url, { early }) (early: back once the document is parsed, not loaded), evaluate(fn, arg),
// plain(expression) (evaluates with no user gesture behind it, whatever the driver's
// evaluations count as; the value must survive JSON), waitFor(fn, arg, timeout),
// click(selector), tap(selector) (a touch, where the engine has one), focus(selector),
// text(selector), press(key: "Enter", "Escape", "Tab", " ", a letter, or with "Shift+" or "Alt+"
// before it), setSize(width, height) (the page's inner size in CSS pixels, as near as the engine
// allows), soundRefused(url) (opens url and waits for the question with no gesture; true when
// the page then may not start the music: the strict autoplay policy holds), hide() and show()
// (another tab over the page and back, where the engine really hides it), complaints() (console
// errors and warnings, or null where the engine cannot read them) and close(). `raw` is the
// driver's own page, for the rows only one engine can run.
const firefoxPath = process.env.FIREFOX || "/usr/bin/firefox-esr";
const webkitDriverPath = process.env.WEBKIT_DRIVER || "/usr/bin/WebKitWebDriver";
const miniBrowserPath = process.env.WEBKIT_BROWSER ||
  ["/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"].map((d) => `${d}/webkit2gtk-4.1/MiniBrowser`)
    .find((p) => fs.existsSync(p)) || "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// A page's state is waited for up to 30 s (a loaded machine can take that long to start a page).
const kWaitMs = 30000;

// Polls `read()` until it gives something true; `what` names the wait in its error.
async function pollUntil(read, timeout, what) {
  for (const end = Date.now() + timeout; !(await read());) {
    if (Date.now() > end) throw new Error(`waited ${timeout} ms for ${what}`);
    await sleep(50);
  }
}

// Chromium's page in the engine-neutral shape.
function chromiumPage(page, messages) {
  // playwright's evaluations count as gestures (and Chromium's activation sticks): plain CDP
  // evaluations do not
  const plain = async (expression) => {
    const cdp = await page.context().newCDPSession(page);
    try {
      const { result, exceptionDetails } = await cdp.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
      if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.exception ? exceptionDetails.exception.description : exceptionDetails.text}`);
      return result.value;
    } finally {
      await cdp.detach();
    }
  };
  return {
    raw: page,
    plain,
    async soundRefused(url) {
      await page.goto(url);
      await pollUntil(async () => (await plain("document.body.dataset.state")) === "question", kWaitMs, `the question at ${url}`);
      return plain(`document.getElementById("music").play().then(() => false, (e) => e.name === "NotAllowedError")`);
    },
    goto: (url, { early = false } = {}) => page.goto(url, early ? { waitUntil: "domcontentloaded" } : {}),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitFor: (fn, arg, timeout = kWaitMs) => page.waitForFunction(fn, arg, { timeout }),
    click: (selector) => page.locator(selector).click(),
    tap: (selector) => page.locator(selector).tap(),
    focus: (selector) => page.locator(selector).focus(),
    text: (selector) => page.locator(selector).textContent(),
    press: (key) => page.keyboard.press(key),
    setSize: (width, height) => page.setViewportSize({ width, height }),
    complaints: () => complaints(messages),
    close: () => page.close(),
  };
}

// A key as "Shift+Tab": its modifiers and the key itself.
function splitKey(key) {
  const parts = key.length > 1 ? key.split("+") : [key];
  return { modifiers: parts.slice(0, -1), key: parts[parts.length - 1] };
}

// A new page of a puppeteer browser with its console and errors kept, `prepare`d before it is
// handed out.
async function openPuppeteerPage(browser, prepare = async () => {}) {
  const page = await browser.newPage();
  const messages = [];
  page.on("console", (m) => messages.push(`${m.type() === "warn" ? "warning" : m.type()}: ${m.text()}`));
  page.on("pageerror", (e) => messages.push(`pageerror: ${e.message}`));
  await prepare(page);
  return puppeteerPage(page, messages);
}

// Firefox ESR's page (puppeteer-core over WebDriver BiDi) in the same shape; also headful
// Chromium's through puppeteer-core over CDP, for a hidden tab (plain() is BiDi's only).
function puppeteerPage(page, messages) {
  let other = null;
  return {
    raw: page,
    async hide() {
      other = await page.browser().newPage();
      await other.bringToFront();
    },
    async show() {
      await page.bringToFront();
      await other.close();
      other = null;
    },
    // puppeteer's evaluations count as gestures: the policy is read as the document starts
    async soundRefused(url) {
      await page.goto(url);
      await page.waitForFunction(() => document.body.dataset.state === "question", { timeout: kWaitMs });
      return page.evaluate(() => window.autoplayAtStart === "allowed-muted");
    },
    // puppeteer's evaluations are made with BiDi's userActivation; its realm's own is asked
    // without one
    async plain(expression) {
      const answer = await page.mainFrame().mainRealm().realm.evaluate(`Promise.resolve(${expression}).then((v) => JSON.stringify(v))`, true,
                                                                       { userActivation: false, resultOwnership: "none" });
      if (answer.type === "exception") throw new Error(`${expression}: ${answer.exceptionDetails.text}`);
      return answer.result.value === undefined ? undefined : JSON.parse(answer.result.value);
    },
    goto: (url, { early = false } = {}) => page.goto(url, early ? { waitUntil: "domcontentloaded" } : {}),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    waitFor: (fn, arg, timeout = kWaitMs) => page.waitForFunction(fn, { timeout, polling: 50 }, arg),
    click: (selector) => page.click(selector),
    tap: (selector) => page.tap(selector),
    focus: (selector) => page.focus(selector),
    text: (selector) => page.$eval(selector, (e) => e.textContent),
    async press(key) {
      const { modifiers, key: last } = splitKey(key);
      for (const m of modifiers) await page.keyboard.down(m);
      await page.keyboard.press(last);
      for (const m of modifiers.reverse()) await page.keyboard.up(m);
    },
    setSize: (width, height) => page.setViewport({ width, height }),
    complaints: () => complaints(messages),
    close: () => page.close(),
  };
}

// WebKitGTK's page (classic WebDriver: one window per session) in the same shape. Classic
// WebDriver has no console: complaints() is null. Its scripts are no gestures.
function webkitPage(driver, webdriver) {
  const { By, Key } = webdriver;
  const keys = { Enter: Key.ENTER, Escape: Key.ESCAPE, Tab: Key.TAB, " ": Key.SPACE, Shift: Key.SHIFT, Alt: Key.ALT };
  const run = (fn, arg) => driver.executeScript(`return (${fn})(arguments[0]);`, arg === undefined ? null : arg);
  const page = {
    raw: driver,
    goto: (url) => driver.get(url),
    evaluate: run,
    plain: (expression) => driver.executeScript(`return (${expression});`),
    soundRefused: async (url) => {
      await driver.get(url);
      await pollUntil(async () => (await run(() => document.body.dataset.state)) === "question", kWaitMs, `the question at ${url}`);
      return driver.executeAsyncScript(`const done = arguments[0];
        document.getElementById("music").play().then(() => done(false), (e) => done(e.name === "NotAllowedError"));`);
    },
    waitFor: (fn, arg, timeout = kWaitMs) => pollUntil(() => run(fn, arg), timeout, String(fn)),
    click: async (selector) => (await driver.findElement(By.css(selector))).click(),
    focus: (selector) => run((s) => document.querySelector(s).focus(), selector),
    text: (selector) => run((s) => document.querySelector(s).textContent, selector),
    async press(key) {
      const { modifiers, key: last } = splitKey(key);
      let actions = driver.actions();
      for (const m of modifiers) actions = actions.keyDown(keys[m]);
      actions = actions.sendKeys(keys[last] || last);
      for (const m of modifiers.reverse()) actions = actions.keyUp(keys[m]);
      await actions.perform();
    },
    // the window's outer size less what its frame takes, measured once
    async setSize(width, height) {
      const inner = await run(() => [innerWidth, innerHeight]);
      const rect = await driver.manage().window().getRect();
      await driver.manage().window().setRect({ width: width + rect.width - inner[0], height: height + rect.height - inner[1] });
      await page.waitFor((want) => innerWidth === want[0] && innerHeight === want[1], [width, height], 5000);
    },
    complaints: () => null,
    close: () => driver.get("about:blank"),
  };
  return page;
}
// A free TCP port on 127.0.0.1.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = http.createServer();
    probe.on("error", reject);
    probe.listen(0, "127.0.0.1", () => { const { port } = probe.address(); probe.close(() => resolve(port)); });
  });
}

// A private Xvfb (WebKitGTK's MiniBrowser needs an X display); resolves to { display, close }.
function startXvfb() {
  return new Promise((resolve, reject) => {
    const child = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "2560x2048x24", "-nolisten", "tcp"],
                        { stdio: ["ignore", "ignore", "pipe", "pipe"] });
    let text = "", stderr = "";
    child.stderr.on("data", (c) => { stderr += c; });
    child.on("error", reject);
    child.on("exit", (code) => reject(new Error(`Xvfb ended (${code}) before giving a display: ${stderr}`)));
    child.stdio[3].on("data", (c) => {
      text += c;
      if (!text.includes("\n")) return;
      child.removeAllListeners("exit");
      resolve({ display: `:${text.trim()}`,
                close: () => new Promise((done) => { child.once("exit", done); child.kill(); }) });
    });
  });
}

// Gives the keyboard focus to the visible window of class `windowClass` on `display` (xdotool),
// as a window manager would; a window with it matches :focus and :focus-visible.
async function focusWindow(display, windowClass) {
  const run = (args) => new Promise((resolve, reject) => {
    const child = spawn("xdotool", args, { stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, DISPLAY: display } });
    let out = "", err = "";
    child.stdout.on("data", (c) => { out += c; });
    child.stderr.on("data", (c) => { err += c; });
    child.on("error", reject);
    child.on("close", (code) => (code === 0 ? resolve(out) : reject(new Error(`xdotool ${args.join(" ")}: exit ${code} ${err}`))));
  });
  const windows = (await run(["search", "--sync", "--onlyvisible", "--class", windowClass])).split("\n").filter(Boolean);
  for (const id of windows) await run(["windowfocus", "--sync", id]);
}

// A private PulseAudio with a null sink, the sound device of Firefox and WebKitGTK (headless
// Firefox without one reports an audio error and plays in silence); resolves to { env, close },
// env being what a client needs to find it.
async function startPulse() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "tindrova-pulse-"));
  const socket = path.join(dir, "native");
  const child = spawn("pulseaudio", ["-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                                     "-L", `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
                                     "-L", "module-null-sink sink_name=tindrova_null rate=48000"],
                      { stdio: "ignore", env: { HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: dir, PATH: "/usr/bin:/bin" } });
  const close = async () => {
    if (child.exitCode === null && child.signalCode === null) { child.kill(); await ended(child); }
    fs.rmSync(dir, { recursive: true, force: true });
  };
  // the server is up once its socket is there
  for (const end = Date.now() + kWaitMs; !fs.existsSync(socket);) {
    if (child.exitCode !== null || Date.now() > end) { await close(); throw new Error("pulseaudio did not start"); }
    await sleep(50);
  }
  return { env: { PULSE_SERVER: `unix:${socket}` }, close };
}

// The ids of the processes whose parent is `pid` (from /proc).
function childrenOf(pid) {
  const found = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      // the parent's id is the field after the name's closing parenthesis and the state
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      if (Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]) === pid) found.push(Number(entry));
    } catch (e) { /* gone meanwhile */ }
  }
  return found;
}

// A spawned driver's end, waited for.
function ended(child) {
  return child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((done) => child.once("exit", done));
}

// The engines by name: launch(options) resolves to { newPage(), close() }; newPage() to a page of
// the shape above. Each runs under its strictest autoplay policy (the music may start only inside
// a user's gesture), named by `autoplay`. Options, each where the engine has it: touch (a touch
// screen), reducedMotion (prefers-reduced-motion: reduce), ratio (the device pixel ratio),
// hides (Chromium headful in a private Xvfb through puppeteer-core, where a tab over the page
// hides it), sound: false
// (Firefox with no sound server to reach). `cannot` names, by the thing, what an engine's
// driver cannot do; the rows that need it say so in their title and run where it can.
const engines = {
  chromium: {
    autoplay: "--autoplay-policy=user-gesture-required",
    cannot: {},
    async launch({ touch = false, reducedMotion = false, ratio = 1, hides = false } = {}) {
      if (hides) return launchCoverableChromium();
      const browser = await launchBrowser(["--autoplay-policy=user-gesture-required"],
                                          { hasTouch: touch, deviceScaleFactor: ratio, reducedMotion: reducedMotion ? "reduce" : "no-preference" });
      return {
        async newPage() { const { page, messages } = await openPage(browser); return chromiumPage(page, messages); },
        close: () => browser.close(),
      };
    },
  },
  firefox: {
    // media.autoplay.default 1: audible media only after a gesture; blocking_policy 1: only inside one
    autoplay: "media.autoplay.blocking_policy 1",
    cannot: {
      cdp: "Firefox has no Chrome DevTools Protocol (nor a window to minimise, headless)",
      fullscreenSize: "headless Firefox's full-screen keeps the window's first size",
      fullscreenEscape: "Firefox keeps Escape in full-screen to leave it; the page never sees the key",
      musicClock: "Firefox's element can start playing up to 1.7 s after it says it plays, into the tests' null sink",
      diskEmpty: "from the disk Firefox's element gives an empty file the same error, words and events as an undecodable one",
    },
    async launch({ sound = true, reducedMotion = false, ratio = 1 } = {}) {
      if (!fs.existsSync(firefoxPath)) throw new Error(`no Firefox at ${firefoxPath} (scripts/setup.sh --web-tests installs it)`);
      const puppeteer = require("puppeteer-core");
      const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tindrova-firefox-"));
      const pulse = sound ? await startPulse()
                          : { env: { PULSE_SERVER: `unix:${path.join(profile, "no-such-socket")}` }, close: async () => {} };
      const browser = await puppeteer.launch({
        browser: "firefox", executablePath: firefoxPath, headless: true, userDataDir: profile, env: { ...process.env, ...pulse.env },
        defaultViewport: { width: 1024, height: 768 },
        extraPrefsFirefox: { "media.autoplay.default": 1, "media.autoplay.blocking_policy": 1,
                             "full-screen-api.allow-trusted-requests-only": true,
                             ...(reducedMotion ? { "ui.prefersReducedMotion": 1 } : {}),
                             ...(ratio !== 1 ? { "layout.css.devPixelsPerPx": String(ratio) } : {}) },
      });
      return {
        async newPage() {
          return openPuppeteerPage(browser, (page) => page.evaluateOnNewDocument(() => {
            window.autoplayAtStart = navigator.getAutoplayPolicy("mediaelement");
          }));
        },
        async close() { await browser.close(); await pulse.close(); fs.rmSync(profile, { recursive: true, force: true }); },
      };
    },
  },
  webkit: {
    autoplay: "media-playback-requires-user-gesture",
    cannot: {
      console: "its console unread: WebDriver has none for WebKitGTK",
      touch: "WebKitGTK's driver has no touch input",
      hide: "WebKitGTK's driver has one window per session and nothing covers it",
      ratio: "WebKitGTK scales by whole factors only (GDK_SCALE)",
      cdp: "WebKitGTK has no Chrome DevTools Protocol",
      fullscreenSize: "WebKitGTK's full-screen window takes the whole X screen, whatever the window's size",
      fullscreenEscape: "WebKitGTK keeps Escape in full-screen to leave it; the page never sees the key",
      musicClock: "WebKitGTK's element plays its first 0.1 s, then stalls for up to a second, after a start and a resume, into the tests' null sink",
      diskEmpty: "from the disk WebKitGTK's element gives a missing, an empty and an undecodable file the same error with no words",
      diskMissing: "from the disk WebKitGTK's element gives a missing, an empty and an undecodable file the same error with no words",
    },
    // reducedMotion: GTK's own setting, which WebKitGTK reads for prefers-reduced-motion
    async launch({ reducedMotion = false, ratio = 1 } = {}) {
      for (const p of [webkitDriverPath, miniBrowserPath]) {
        if (!fs.existsSync(p)) throw new Error(`no ${p} (scripts/setup.sh --web-tests installs WebKitGTK's driver)`);
      }
      if (!Number.isInteger(ratio)) throw new Error(`pixel ratio ${ratio}: ${engines.webkit.cannot.ratio}`);
      const webdriver = require("selenium-webdriver");
      const config = fs.mkdtempSync(path.join(os.tmpdir(), "tindrova-webkit-"));
      fs.mkdirSync(path.join(config, "gtk-3.0"));
      fs.writeFileSync(path.join(config, "gtk-3.0", "settings.ini"), `[Settings]\ngtk-enable-animations=${reducedMotion ? "false" : "true"}\n`);
      const [xvfb, pulse] = await Promise.all([startXvfb(), startPulse()]);
      // The driver and its session (one MiniBrowser) serve every page, as a new one takes
      // seconds to start: a page closes by leaving for about:blank, so the next starts afresh.
      // A page that was never closed belongs to a row whose command never came back (a loaded
      // machine has stuck a session so): the driver and its browser are then replaced.
      let driverProcess = null, url = "", driver = null, pageOpen = false;
      const startDriver = async () => {
        const port = await freePort();
        driverProcess = spawn(webkitDriverPath, [`--port=${port}`],
                              { stdio: "ignore", env: { ...process.env, ...pulse.env, DISPLAY: xvfb.display, XDG_CONFIG_HOME: config,
                                                        GDK_SCALE: String(ratio) } });
        url = `http://127.0.0.1:${port}`;
        // the driver listens within a moment of starting
        for (const end = Date.now() + kWaitMs; ;) {
          try { if ((await fetch(`${url}/status`)).ok) break; } catch (e) { if (Date.now() > end) throw e; }
          await sleep(100);
        }
      };
      // the driver with the browsers it started, by their ids; a quit that does not come back
      // within 10 s is not waited for
      const stopDriver = async () => {
        if (driver) await Promise.race([driver.quit().catch(() => {}), sleep(10000)]);
        driver = null;
        if (!driverProcess) return;
        for (const pid of childrenOf(driverProcess.pid)) { try { process.kill(pid, "SIGKILL"); } catch (e) { /* gone */ } }
        driverProcess.kill("SIGKILL");
        await ended(driverProcess);
        driverProcess = null;
      };
      await startDriver();
      return {
        async newPage() {
          if (pageOpen) { await stopDriver(); await startDriver(); }
          if (!driver) {
            driver = await new webdriver.Builder().usingServer(url).withCapabilities({
              browserName: "MiniBrowser",
              "webkitgtk:browserOptions": { binary: miniBrowserPath, args: ["--automation", "--media-playback-requires-user-gesture=true"] },
            }).build();
            // no window manager gives the window the keyboard focus: it is set on it here
            await focusWindow(xvfb.display, "MiniBrowser");
          }
          const page = webkitPage(driver, webdriver);
          pageOpen = true;
          await page.setSize(1024, 768);
          return { ...page, close: async () => { await page.close(); pageOpen = false; } };
        },
        async close() {
          await stopDriver();
          await Promise.all([xvfb.close(), pulse.close()]);
          fs.rmSync(config, { recursive: true, force: true });
        },
      };
    },
  },
};

// Chromium headful in a private Xvfb, driven by puppeteer-core over plain CDP: there a tab
// brought to the front hides the one behind (playwright keeps its pages visible, and a headless
// Chromium every tab). For the hidden-tab rows.
async function launchCoverableChromium() {
  if (!fs.existsSync(chromiumPath)) throw new Error(`no Chromium at ${chromiumPath} (scripts/setup.sh --web-tests installs it)`);
  const puppeteer = require("puppeteer-core");
  const xvfb = await startXvfb();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "tindrova-chromium-"));
  let browser;
  try {
    browser = await puppeteer.launch({
      browser: "chrome", executablePath: chromiumPath, headless: false, userDataDir: profile, env: { ...process.env, DISPLAY: xvfb.display },
      defaultViewport: { width: 1024, height: 768 },
      args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--autoplay-policy=user-gesture-required"],
    });
  } catch (e) {
    await xvfb.close();
    throw e;
  }
  return {
    async newPage() {
      return openPuppeteerPage(browser);
    },
    async close() { await browser.close(); await xvfb.close(); fs.rmSync(profile, { recursive: true, force: true }); },
  };
}

// One engine (launched with `options`) and one server for the tests of the enclosing
// describe(), as useBrowserAndServer.
function useEngineAndServer(name, options) {
  const env = { engine: null, server: null, name };
  before(async () => {
    [env.engine, env.server] = await Promise.all([engines[name].launch(options), startServer()]);
  });
  after(async () => {
    if (env.engine) await env.engine.close();
    if (env.server) await env.server.close();
  });
  return env;
}

// Runs `body` with a new page of the engine, closed however the body ends (WebKitGTK's pages
// share one window).
async function withPage(env, body) {
  const page = await env.engine.newPage();
  try {
    return await body(page);
  } finally {
    await page.close();
  }
}

// Opens the page of `variant` with `query` ("?…" or "") and waits up to `timeout` ms (the page's
// own default when undefined) for the question.
async function ask(env, page, { variant = "site", query = "", timeout } = {}) {
  await page.goto(`${env.server.base}/${variant}/index.html${query}`);
  await page.waitFor(() => document.body.dataset.state === "question", null, timeout);
}

// For a row that needs one of the things some engine cannot do (a key of `cannot`): whether
// engine `name` runs it, and the words its title carries naming the engines that do not.
function needs(name, thing) {
  const without = Object.keys(engines).filter((e) => engines[e].cannot[thing]);
  return { runs: !engines[name].cannot[thing],
           title: without.length ? ` (not in ${without.map((e) => `${e}: ${engines[e].cannot[thing]}`).join("; ")})` : "" };
}

// The engines by name, one describe() each with its engine and server shared by the rows in it
// (`env`); the group's title names what its engine's console cannot give.
function eachEngine(body) {
  for (const name of Object.keys(engines)) {
    const cannot = engines[name].cannot;
    describe(`${name}${cannot.console ? ` (${cannot.console})` : ""}`, () => body(name, useEngineAndServer(name)));
  }
}

// The console's complaints where the engine can read them, as an empty list.
function assertQuiet(page, allowed = () => false) {
  const heard = page.complaints();
  if (heard !== null) require("node:assert/strict").deepEqual(heard.filter((m) => !allowed(m)), []);
}

module.exports = {
  repo, siteDir, nativeProgram, kWidth, kHeight, policies, startServer, siteCopy, launchBrowser, openPage, complaints,
  waitForState, nativeFrame, canvasPixels, compareFrames, respawnColours, useBrowserAndServer, engines, useEngineAndServer,
  withPage, ask, needs, eachEngine, assertQuiet, sleep, startXvfb,
};
