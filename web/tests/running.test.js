// The running demo in the browser: the 60 Hz grid (its arithmetic, the rate over 5 s, ticks
// missed by a busy page drawn back to back and shown once), the music (it plays; its end ends
// the demo), Escape, and where the picture goes at each size. Run by web/test.sh.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const s = require("./support");

// Opens the page of `variant` with `query`, answers with the button `button`, and waits until
// the demo runs with the first frame shown.
async function startDemo(env, { variant = "site", query = "", button = "No", viewport } = {}) {
  const opened = await s.openPage(env.browser);
  if (viewport) await opened.page.setViewportSize(viewport);
  await opened.page.goto(`${env.server.base}/${variant}/index.html${query}`);
  await s.waitForState(opened.page, "question");
  await opened.page.getByRole("button", { name: button, exact: true }).click();
  await s.waitForState(opened.page, "running");
  await opened.page.waitForFunction(() => tindrova.figures.presents > 0);
  return opened;
}

describe("the tick grid", () => {
  const env = s.useBrowserAndServer();

  it("falls where the pacing thread's does: tick k of a second at (k * 10^6) div 60 us", async () => {
    const opened = await s.openPage(env.browser);
    await opened.page.goto(`${env.server.base}/site/index.html`);
    await s.waitForState(opened.page, "question");
    // [ms after tick 0, ticks due]: a tick is due once the clock is past its point
    const table = [[0, 0], [0.001, 1], [16.666, 1], [16.667, 2], [33.333, 2], [33.334, 3], [500, 30],
                   [500.001, 31], [999.999, 60], [1000, 60], [1000.001, 61], [1016.667, 62],
                   [60000, 3600], [60000.001, 3601], [-5, 0]];
    const got = await opened.page.evaluate((rows) => {
      Module._TindrovaStartGrid(1000);
      return rows.map(([ms]) => [ms, Module._TindrovaTicksDueAt(1000 + ms)]);
    }, table);
    assert.deepEqual(got, table);
    await opened.page.close();
  });

  it("runs at 60 +- 2 ticks a second over 5 s", { timeout: 30000 }, async () => {
    const { page, messages } = await startDemo(env, { query: "?seed=5" });
    const rate = await page.evaluate(() => new Promise((done) => {
      setTimeout(() => {
        const t0 = performance.now(), f0 = tindrova.frameCount();
        setTimeout(() => done((tindrova.frameCount() - f0) / ((performance.now() - t0) / 1000)), 5000);
      }, 500);
    }));
    assert.ok(Math.abs(rate - 60) <= 2, `${rate.toFixed(2)} ticks a second`);
    assert.deepEqual(s.complaints(messages), []);
    await page.close();
  });

  it("draws the ticks a busy page missed back to back and shows only the last", { timeout: 30000 }, async () => {
    const { page } = await startDemo(env, { query: "?seed=5" });
    const after = await page.evaluate(() => new Promise((done) => {
      requestAnimationFrame(() => {
        const f0 = tindrova.frameCount(), p0 = tindrova.figures.presents;
        const until = performance.now() + 500;
        while (performance.now() < until) { /* the page is busy for 30 ticks */ }
        const f1 = tindrova.frameCount();
        requestAnimationFrame(() => setTimeout(() => done({
          drawnWhileBusy: f1 - f0,
          caughtUp: tindrova.frameCount() - f0,
          presents: tindrova.figures.presents - p0,
        }), 0));
      });
    }));
    assert.equal(after.drawnWhileBusy, 0);
    // 30 ticks fell in the busy 500 ms, a few more before the next animation frame
    assert.ok(after.caughtUp >= 30 && after.caughtUp <= 40, `${after.caughtUp} frames after 500 ms busy`);
    assert.ok(after.presents <= 2, `${after.presents} presents for one catch-up`);
    await page.close();
  });
});

describe("a window out of sight", () => {
  const env = s.useBrowserAndServer();

  it("keeps drawing every tick while minimised and shows the current frame when back", { timeout: 30000 }, async () => {
    const { page, messages } = await startDemo(env, { query: "?seed=8" });
    const cdp = await env.browser.context.newCDPSession(page);
    const { windowId } = await cdp.send("Browser.getWindowForTarget");
    const look = () => page.evaluate(() => ({ frames: tindrova.frameCount() - 1, presents: tindrova.figures.presents,
                                              clock: (performance.now() - tindrova.figures.gridStartMs) * 60 / 1000 }));
    await cdp.send("Browser.setWindowBounds", { windowId, bounds: { windowState: "minimized" } });
    const a = await look();
    await page.waitForTimeout(3000);
    const b = await look();
    await cdp.send("Browser.setWindowBounds", { windowId, bounds: { windowState: "normal" } });
    await page.waitForTimeout(500);
    const c = await look();
    // out of sight the page gets an animation frame (or a watch) about once a second: each draws
    // the ticks due since the last and shows only the last of them
    assert.ok(b.frames - a.frames >= 180 - 65, `${b.frames - a.frames} frames drawn in 3 s out of sight`);
    assert.ok(b.presents - a.presents < (b.frames - a.frames) / 2,
              `${b.presents - a.presents} of ${b.frames - a.frames} frames shown in 3 s out of sight`);
    // back in sight, no tick was dropped: as many frames as the grid (started with the music and
    // steered towards it) has ticks by now
    assert.ok(Math.abs(c.frames - c.clock) <= 3, `${c.frames} frames drawn, ${c.clock.toFixed(1)} ticks by the clock`);
    assert.deepEqual(s.complaints(messages), []);
    await page.close();
  });
});

describe("the music and the end", () => {
  const env = s.useBrowserAndServer();

  it("plays the tune from its start with the first frame", { timeout: 20000 }, async () => {
    const { page, messages } = await startDemo(env);
    const t0 = await page.evaluate(() => document.getElementById("music").currentTime);
    await page.waitForTimeout(1500);
    const t1 = await page.evaluate(() => document.getElementById("music").currentTime);
    assert.ok(t0 < 0.5, `the tune was at ${t0} s with the first frame`);
    assert.ok(t1 - t0 > 1.0, `the tune moved ${t1 - t0} s in 1.5 s`);
    assert.deepEqual(s.complaints(messages), []);
    await page.close();
  });

  it("ends when a 2 s tune ends", { timeout: 20000 }, async () => {
    const { page, messages } = await startDemo(env, { variant: "short", button: "Yes" });
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await s.waitForState(page, "ended", 6000);
    const end = await page.evaluate(() => ({
      seconds: (performance.now() - tindrova.figures.answeredAt) / 1000,
      frames: tindrova.frameCount() - 1,
      fullscreen: document.fullscreenElement !== null,
      stage: !document.getElementById("stage").hidden,
    }));
    // the clip lasts 2.04 s; the watch looks every 100 ms, and the sound takes a moment to start
    assert.ok(end.seconds >= 2.0 && end.seconds < 3.0, `ended ${end.seconds} s after the answer`);
    assert.ok(end.frames >= 120 && end.frames <= 180, `${end.frames} frames for a 2 s tune`);
    assert.equal(end.stage, false);
    await page.waitForFunction(() => document.fullscreenElement === null);
    assert.deepEqual(s.complaints(messages), []);
    await page.close();
  });

  for (const button of ["Yes", "No"]) {
    it(`ends on Escape (answered ${button}): sound stopped, full-screen left`, { timeout: 20000 }, async () => {
      const { page, messages } = await startDemo(env, { button });
      if (button === "Yes") await page.waitForFunction(() => document.fullscreenElement !== null);
      await page.waitForTimeout(300);
      await page.keyboard.press("Escape");
      await s.waitForState(page, "ended", 2000);
      await page.waitForFunction(() => document.fullscreenElement === null);
      const frames = await page.evaluate(() => tindrova.frameCount());
      await page.waitForTimeout(300);
      const later = await page.evaluate(() => ({
        paused: document.getElementById("music").paused,
        frames: tindrova.frameCount(),
        note: document.getElementById("note").textContent,
      }));
      assert.deepEqual({ paused: later.paused, framesAfterEnd: later.frames - frames }, { paused: true, framesAfterEnd: 0 });
      assert.match(later.note, /ended/);
      assert.deepEqual(s.complaints(messages), []);
      await page.close();
    });
  }

  it("Alt+Enter leaves and re-enters full-screen without ending the demo", { timeout: 20000 }, async () => {
    const { page, messages } = await startDemo(env, { button: "Yes" });
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.keyboard.press("Alt+Enter");
    await page.waitForFunction(() => document.fullscreenElement === null);
    await page.waitForTimeout(200);
    assert.equal(await page.evaluate(() => document.body.dataset.state), "running");
    await page.keyboard.press("Alt+Enter");
    await page.waitForFunction(() => document.fullscreenElement !== null);
    assert.equal(await page.evaluate(() => document.body.dataset.state), "running");
    assert.deepEqual(s.complaints(messages), []);
    await page.close();
  });
});

describe("where the picture goes", () => {
  const env = s.useBrowserAndServer();

  // [viewport, query, answer, CSS size, drawn as blocks]: the page is the window, so the picture
  // fills it at 4:3 (the largest fit), always nearest-neighbour
  const layouts = [
    [{ width: 1024, height: 768 }, "", "No", "1024x768", true],
    [{ width: 1000, height: 1000 }, "?scale=fit", "No", "1000x750", true],   // bars above and below
    [{ width: 1024, height: 768 }, "?scale=2", "No", "800x600", true],        // 2x does not fit
    [{ width: 1700, height: 1300 }, "?scale=2", "No", "1600x1200", true],
    [{ width: 2500, height: 1900 }, "?scale=8", "No", "2400x1800", true],     // the largest that fits
    [{ width: 2500, height: 1900 }, "?scale=integer", "No", "2400x1800", true],
    [{ width: 1700, height: 1100 }, "?scale=integer", "No", "800x600", true], // 2x is too tall
    [{ width: 640, height: 400 }, "", "No", "533x400", true],                // shrunk to fit
    [{ width: 640, height: 400 }, "?scale=integer", "No", "533x400", true],   // not even 1x fits
    [{ width: 1024, height: 768 }, "", "Yes", "1024x768", true],             // full-screen 4:3
    [{ width: 1600, height: 1000 }, "", "Yes", "1333x1000", true],           // black bars at the sides
    [{ width: 1600, height: 1200 }, "", "Yes", "1600x1200", true],           // 2x exactly
  ];
  for (const [viewport, query, button, size, blocks] of layouts) {
    it(`${viewport.width}x${viewport.height}${query}, ${button}: ${size}${blocks ? " in blocks" : ", smooth"}`, { timeout: 20000 }, async () => {
      const { page } = await startDemo(env, { query, button, viewport });
      if (button === "Yes") await page.waitForFunction(() => document.fullscreenElement !== null);
      await page.waitForTimeout(100);
      const placed = await page.evaluate(() => {
        const c = document.getElementById("screen"), r = c.getBoundingClientRect();
        return { size: `${Math.round(r.width)}x${Math.round(r.height)}`, blocks: getComputedStyle(c).imageRendering === "pixelated",
                 centred: Math.abs(r.left + r.width / 2 - innerWidth / 2) <= 1 && Math.abs(r.top + r.height / 2 - innerHeight / 2) <= 1,
                 background: getComputedStyle(document.getElementById("stage")).backgroundColor };
      });
      assert.deepEqual(placed, { size, blocks, centred: true, background: "rgb(0, 0, 0)" });
      await page.close();
    });
  }
});

// The desktop's keys and the control bar: Space and P pause music and frames together (the
// frame count holds still, and no tick is owed on resume), M mutes; leaving full-screen the
// browser's way returns to the window and the demo goes on.
describe("pause, mute and the control bar", () => {
  const env = s.useBrowserAndServer([], { hasTouch: true });

  const look = (page) => page.evaluate(() => ({ frames: tindrova.frameCount(), paused: document.getElementById("music").paused,
                                                muted: document.getElementById("music").muted, time: document.getElementById("music").currentTime,
                                                state: document.body.dataset.state }));
  // [how, act, act again, what it toggles]
  const rows = [
    ["Space", (page) => page.keyboard.press(" "), null, "paused"],
    ["P", (page) => page.keyboard.press("p"), null, "paused"],
    ["the bar's Pause, tapped", async (page) => { await page.locator("#screen").tap(); await page.locator("#pause").tap(); },
     (page) => page.locator("#pause").tap(), "paused"],
    ["M", (page) => page.keyboard.press("m"), null, "muted"],
    ["the bar's Mute, by Tab and Return", async (page) => { await page.keyboard.press("Tab"); await page.keyboard.press("Tab");
                                                             await page.keyboard.press("Enter"); },
     (page) => page.keyboard.press("Enter"), "muted"],
  ];
  for (const [how, act, again, toggles] of rows) {
    it(`${how}: ${toggles}, and again: ${toggles === "paused" ? "playing, with no burst of frames" : "sound back"}`, { timeout: 30000 }, async () => {
      const { page, messages } = await startDemo(env, { query: "?seed=4" });
      await page.waitForTimeout(500);
      await act(page);
      await page.waitForFunction((what) => document.body.dataset[what] === "true", toggles);
      const a = await look(page);
      await page.waitForTimeout(1000);
      const b = await look(page);
      if (toggles === "paused") {
        assert.deepEqual({ paused: a.paused, moved: b.frames - a.frames, music: b.time - a.time, state: b.state },
                         { paused: true, moved: 0, music: 0, state: "running" });
      } else {
        assert.ok(a.muted && !b.paused && b.frames - a.frames > 30, `muted ${a.muted}, ${b.frames - a.frames} frames in 1 s`);
      }
      // the same act again undoes it; after a pause the picture goes on from where it stood
      await (again || act)(page);
      await page.waitForFunction((what) => document.body.dataset[what] === "false", toggles);
      await page.waitForTimeout(500);
      const c = await look(page);
      assert.equal(c.paused || c.muted, false);
      if (toggles === "paused") assert.ok(c.frames - b.frames >= 20 && c.frames - b.frames <= 45, `${c.frames - b.frames} frames in the 0.5 s after`);
      assert.ok(Math.abs((c.frames - 1) / 60 - c.time) < 0.25, `picture at ${(c.frames - 1) / 60} s, music at ${c.time} s`);
      assert.deepEqual(s.complaints(messages), []);
      await page.close();
    });
  }

  it("leaving full-screen the browser's way returns to the window and the demo goes on", { timeout: 30000 }, async () => {
    const { page, messages } = await startDemo(env, { button: "Yes" });
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => document.fullscreenElement === null);
    const f0 = await page.evaluate(() => tindrova.frameCount());
    await page.waitForTimeout(500);
    const after = await page.evaluate(() => ({ state: document.body.dataset.state, stage: !document.getElementById("stage").hidden,
                                               playing: !document.getElementById("music").paused, frames: tindrova.frameCount() }));
    assert.deepEqual({ ...after, frames: after.frames > f0 + 15 }, { state: "running", stage: true, playing: true, frames: true });
    assert.deepEqual(s.complaints(messages), []);
    await page.close();
  });

  it("the end says so and offers \"Play again\", which asks again", { timeout: 30000 }, async () => {
    const { page } = await startDemo(env, { variant: "short" });
    await s.waitForState(page, "ended", 10000);
    const end = await page.evaluate(() => ({ note: document.getElementById("note").textContent, role: document.getElementById("note").getAttribute("role"),
                                            focused: document.activeElement.textContent }));
    assert.deepEqual(end, { note: "The demo has ended.", role: "status", focused: "Play again" });
    await page.keyboard.press("Enter");
    await s.waitForState(page, "question", 20000);
    await page.close();
  });
});

// The canvas is placed in device pixels: at each pixel ratio its size and corner fall on whole
// device pixels, and ?scale=integer gives a whole multiple of 800 x 600 in device pixels.
describe("whole device pixels at every pixel ratio", () => {
  // [pixel ratio, device pixels of the picture in a 1280 x 1000 window with ?scale=integer]
  for (const [ratio, size] of [[1, "800x600"], [1.25, "1600x1200"], [1.5, "1600x1200"], [2, "2400x1800"]]) {
    it(`device pixel ratio ${ratio}: ${size} device pixels on whole pixels, nearest-neighbour`, { timeout: 60000 }, async () => {
      const env = {};
      [env.browser, env.server] = await Promise.all([s.launchBrowser([], { deviceScaleFactor: ratio, viewport: { width: 1280, height: 1000 } }),
                                                     s.startServer()]);
      try {
        const { page } = await startDemo(env, { query: "?scale=integer" });
        const placed = await page.evaluate(() => {
          const c = document.getElementById("screen"), r = c.getBoundingClientRect(), k = devicePixelRatio;
          // layout keeps 1/64 of a CSS pixel: "whole" to within that, at most 0.05 device pixels
          const whole = (x) => Math.abs(x * k - Math.round(x * k)) <= 0.05;
          return { ratio: k, size: `${Math.round(r.width * k)}x${Math.round(r.height * k)}`,
                   whole: [r.left, r.top, r.width, r.height].every(whole), rendering: getComputedStyle(c).imageRendering };
        });
        assert.deepEqual(placed, { ratio, size, whole: true, rendering: "pixelated" });
        await page.close();
      } finally {
        await env.browser.close();
        await env.server.close();
      }
    });
  }
});
