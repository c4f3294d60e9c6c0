// The running demo in the browser, in each engine: the 60 Hz grid (its arithmetic, the rate over
// 5 s, ticks missed by a busy page drawn back to back and shown once), a window out of sight, the
// music (it plays; its end ends the demo), Escape, where the picture goes at each size, pause,
// mute and the control bar, and whole device pixels at each pixel ratio. Run by web/test.sh.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const s = require("./support");

// Opens the page of `variant` with `query` (in a page of inner size `viewport`), answers with the
// button `button`, and waits until the demo runs with the first frame shown.
async function startDemo(env, page, { variant = "site", query = "", button = "No", viewport } = {}) {
  if (viewport) await page.setSize(viewport.width, viewport.height);
  await s.ask(env, page, { variant, query });
  await page.click(`button[data-answer="${button.toLowerCase()}"]`);
  await page.waitFor(() => document.body.dataset.state === "running");
  await page.waitFor(() => tindrova.figures.presents > 0);
}

// A row's limit: most wait for states, and an engine can take a while to start a page on a
// loaded machine.
const kTestMs = 60000;

// Where the frame count and the clock stand: frames drawn, frames shown, ticks by the clock.
const standing = (page) => page.evaluate(() => ({ frames: tindrova.frameCount() - 1, presents: tindrova.figures.presents,
                                                  hidden: document.hidden, now: performance.now(),
                                                  music: document.getElementById("music").currentTime,
                                                  paused: document.getElementById("music").paused || document.body.dataset.paused === "true",
                                                  clock: (performance.now() - tindrova.figures.gridStartMs) * 60 / 1000 }));

s.eachEngine((name, env) => {
  describe("the tick grid", () => {
    it("falls where the pacing thread's does: tick k of a second at (k * 10^6) div 60 us", { timeout: kTestMs }, () => s.withPage(env, async (page) => {
      await page.goto(`${env.server.base}/site/index.html`);
      await page.waitFor(() => document.body.dataset.state === "question");
      // [ms after tick 0, ticks due]: a tick is due once the clock is past its point
      const table = [[0, 0], [0.001, 1], [16.666, 1], [16.667, 2], [33.333, 2], [33.334, 3], [500, 30],
                     [500.001, 31], [999.999, 60], [1000, 60], [1000.001, 61], [1016.667, 62],
                     [60000, 3600], [60000.001, 3601], [-5, 0]];
      const got = await page.evaluate((rows) => {
        Module._TindrovaStartGrid(1000);
        return rows.map(([ms]) => [ms, Module._TindrovaTicksDueAt(1000 + ms)]);
      }, table);
      assert.deepEqual(got, table);
    }));

    it("runs at 60 +- 2 ticks a second over 5 s", { timeout: kTestMs }, () => s.withPage(env, async (page) => {
      await startDemo(env, page, { query: "?seed=5" });
      const rate = await page.evaluate(() => new Promise((done) => {
        setTimeout(() => {
          const t0 = performance.now(), f0 = tindrova.frameCount();
          setTimeout(() => done((tindrova.frameCount() - f0) / ((performance.now() - t0) / 1000)), 5000);
        }, 500);
      }));
      assert.ok(Math.abs(rate - 60) <= 2, `${rate.toFixed(2)} ticks a second`);
      s.assertQuiet(page);
    }));

    it("draws the ticks a busy page missed back to back and shows only the last", { timeout: kTestMs }, () => s.withPage(env, async (page) => {
      await startDemo(env, page, { query: "?seed=5" });
      const after = await page.evaluate(() => new Promise((done) => {
        requestAnimationFrame(() => {
          const f0 = tindrova.frameCount(), p0 = tindrova.figures.presents;
          const g0 = tindrova.figures.gridStartMs;
          const until = performance.now() + 500;
          while (performance.now() < until) { /* the page is busy for 30 ticks */ }
          const f1 = tindrova.frameCount();
          requestAnimationFrame(() => setTimeout(() => done({
            drawnWhileBusy: f1 - f0,
            caughtUp: tindrova.frameCount() - f0,
            presents: tindrova.figures.presents - p0,
            gridShiftMs: tindrova.figures.gridStartMs - g0,
          }), 0));
        });
      }));
      assert.equal(after.drawnWhileBusy, 0);
      // 30 ticks fell in the busy 500 ms, a few more before the next animation frame; fewer by
      // what the music's watch, due at once after the busy spell, moved the grid on towards a
      // music clock that lags (3 ms a watch at the most)
      const heldBack = Math.max(0, Math.ceil(after.gridShiftMs * 60 / 1000));
      assert.ok(after.caughtUp >= 30 - heldBack && after.caughtUp <= 40,
        `${after.caughtUp} frames after 500 ms busy (the grid moved on ${after.gridShiftMs} ms)`);
      assert.ok(after.presents <= 2, `${after.presents} presents for one catch-up`);
    }));
  });

  // Out of sight the page draws every tick in step with the music and does not pause; back in
  // sight it shows the current frame.
  describe("a window out of sight", () => {
    const minimise = s.needs(name, "cdp");
    if (minimise.runs) {
      it(`keeps drawing every tick while minimised and shows the current frame when back${minimise.title}`, { timeout: kTestMs },
         () => s.withPage(env, async (page) => {
        await startDemo(env, page, { query: "?seed=8" });
        const cdp = await page.raw.context().newCDPSession(page.raw);
        const { windowId } = await cdp.send("Browser.getWindowForTarget");
        await cdp.send("Browser.setWindowBounds", { windowId, bounds: { windowState: "minimized" } });
        const a = await standing(page);
        await s.sleep(3000);
        const b = await standing(page);
        await cdp.send("Browser.setWindowBounds", { windowId, bounds: { windowState: "normal" } });
        await s.sleep(500);
        const c = await standing(page);
        // out of sight the page gets an animation frame (or a watch) about once a second: each
        // draws the ticks due since the last and shows only the last of them
        assert.ok(b.frames - a.frames >= 180 - 65, `${b.frames - a.frames} frames drawn in 3 s out of sight`);
        assert.ok(b.presents - a.presents < (b.frames - a.frames) / 2,
                  `${b.presents - a.presents} of ${b.frames - a.frames} frames shown in 3 s out of sight`);
        // back in sight, no tick was dropped: as many frames as the grid (started with the music
        // and steered towards it) has ticks by now
        assert.ok(Math.abs(c.frames - c.clock) <= 3, `${c.frames} frames drawn, ${c.clock.toFixed(1)} ticks by the clock`);
        s.assertQuiet(page);
      }));
    }

    // a real hidden tab: another tab brought over the page (Chromium headful in its own Xvfb,
    // as a headless one keeps every tab visible)
    const hide = s.needs(name, "hide");
    if (hide.runs) {
      const covered = name === "chromium" ? s.useEngineAndServer(name, { hides: true }) : env;
      it(`a tab hidden behind another for 3 s keeps every tick and the music${hide.title}`, { timeout: kTestMs },
         () => s.withPage(covered, async (page) => {
        await startDemo(covered, page, { query: "?seed=8" });
        await page.waitFor(() => !document.getElementById("music").paused && tindrova.figures.presents > 10);
        await page.hide();
        await page.waitFor(() => document.hidden);
        const a = await standing(page);
        await s.sleep(3000);
        const b = await standing(page);
        await page.show();
        await page.waitFor(() => !document.hidden);
        await page.waitFor((f) => tindrova.frameCount() - 1 > f, b.frames);
        const c = await standing(page);
        assert.deepEqual([a.hidden, b.hidden, b.paused, c.hidden, c.paused], [true, true, false, false, false]);
        // The page must not pause the music of a hidden tab. How far the element's time moves in
        // the meantime is the browser's: headless Firefox's runs 0.3 to 1.5 s behind the clock
        // across a hide (its own throttling), so only a tune that kept going is asked for here.
        const wall = (c.now - a.now) / 1000;
        assert.ok(c.music - a.music > 1, `the music moved ${(c.music - a.music).toFixed(2)} s in ${wall.toFixed(2)} s (3 s hidden)`);
        assert.ok(b.frames - a.frames >= 180 - 65, `${b.frames - a.frames} frames drawn in 3 s hidden`);
        assert.ok(Math.abs(c.frames - c.clock) <= 3, `${c.frames} frames drawn, ${c.clock.toFixed(1)} ticks by the clock`);
        s.assertQuiet(page);
      }));
    }
  });

  describe("the music and the end", () => {
    const clock = s.needs(name, "musicClock"), escape = s.needs(name, "fullscreenEscape");
    if (clock.runs) it(`plays the tune from its start with the first frame${clock.title}`, { timeout: kTestMs }, () => s.withPage(env, async (page) => {
      await startDemo(env, page);
      const t0 = await page.evaluate(() => document.getElementById("music").currentTime);
      await s.sleep(1500);
      const t1 = await page.evaluate(() => document.getElementById("music").currentTime);
      assert.ok(t0 < 0.5, `the tune was at ${t0} s with the first frame`);
      assert.ok(t1 - t0 > 1.0, `the tune moved ${t1 - t0} s in 1.5 s`);
      s.assertQuiet(page);
    }));

    if (clock.runs) it(`ends when a 2 s tune ends${clock.title}`, { timeout: kTestMs }, () => s.withPage(env, async (page) => {
      await startDemo(env, page, { variant: "short", button: "Yes" });
      await page.waitFor(() => document.fullscreenElement !== null);
      await page.waitFor(() => document.body.dataset.state === "ended", null, 6000);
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
      await page.waitFor(() => document.fullscreenElement === null);
      s.assertQuiet(page);
    }));

    for (const button of ["Yes", "No"]) {
      if (button === "Yes" && !escape.runs) continue;
      it(`ends on Escape (answered ${button}): sound stopped, full-screen left${button === "Yes" ? escape.title : ""}`, { timeout: kTestMs },
         () => s.withPage(env, async (page) => {
        await startDemo(env, page, { button });
        if (button === "Yes") await page.waitFor(() => document.fullscreenElement !== null);
        await s.sleep(300);
        await page.press("Escape");
        await page.waitFor(() => document.body.dataset.state === "ended", null, 2000);
        await page.waitFor(() => document.fullscreenElement === null);
        const frames = await page.evaluate(() => tindrova.frameCount());
        await s.sleep(300);
        const later = await page.evaluate(() => ({
          paused: document.getElementById("music").paused,
          frames: tindrova.frameCount(),
          note: document.getElementById("note").textContent,
        }));
        assert.deepEqual({ paused: later.paused, framesAfterEnd: later.frames - frames }, { paused: true, framesAfterEnd: 0 });
        assert.match(later.note, /ended/);
        s.assertQuiet(page);
      }));
    }

    // where the browser keeps Escape in full-screen for itself, the first leaves full-screen the
    // browser's way (the demo goes on) and the next reaches the page
    if (!escape.runs) {
      it(`Escape in full-screen: the browser leaves full-screen, the demo goes on; the next Escape ends it (${s.engines[name].cannot.fullscreenEscape})`,
         { timeout: kTestMs }, () => s.withPage(env, async (page) => {
        await startDemo(env, page, { button: "Yes" });
        await page.waitFor(() => document.fullscreenElement !== null);
        await s.sleep(300);
        await page.press("Escape");
        await page.waitFor(() => document.fullscreenElement === null);
        const f0 = await page.evaluate(() => tindrova.frameCount());
        await s.sleep(500);
        assert.deepEqual(await page.evaluate((f) => [document.body.dataset.state, tindrova.frameCount() > f + 15], f0), ["running", true]);
        await page.press("Escape");
        await page.waitFor(() => document.body.dataset.state === "ended", null, 2000);
        assert.equal(await page.evaluate(() => document.getElementById("music").paused), true);
        s.assertQuiet(page);
      }));
    }

    it("Alt+Enter leaves and re-enters full-screen without ending the demo", { timeout: kTestMs }, () => s.withPage(env, async (page) => {
      await startDemo(env, page, { button: "Yes" });
      await page.waitFor(() => document.fullscreenElement !== null);
      await page.press("Alt+Enter");
      await page.waitFor(() => document.fullscreenElement === null);
      await s.sleep(200);
      assert.equal(await page.evaluate(() => document.body.dataset.state), "running");
      await page.press("Alt+Enter");
      await page.waitFor(() => document.fullscreenElement !== null);
      assert.equal(await page.evaluate(() => document.body.dataset.state), "running");
      s.assertQuiet(page);
    }));
  });

  describe("where the picture goes", () => {
    // [viewport, query, answer, CSS size, drawn as blocks]: the page is the window, so the
    // picture fills it at 4:3 (the largest fit), always nearest-neighbour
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
    const sized = s.needs(name, "fullscreenSize");
    for (const [viewport, query, button, size, blocks] of layouts) {
      if (button === "Yes" && !sized.runs) continue;
      it(`${viewport.width}x${viewport.height}${query}, ${button}: ${size}${blocks ? " in blocks" : ", smooth"}${button === "Yes" ? sized.title : ""}`,
         { timeout: kTestMs }, () => s.withPage(env, async (page) => {
        await startDemo(env, page, { query, button, viewport });
        if (button === "Yes") await page.waitFor(() => document.fullscreenElement !== null);
        await s.sleep(100);
        const placed = await page.evaluate(() => {
          const c = document.getElementById("screen"), r = c.getBoundingClientRect();
          return { size: `${Math.round(r.width)}x${Math.round(r.height)}`, blocks: getComputedStyle(c).imageRendering === "pixelated",
                   centred: Math.abs(r.left + r.width / 2 - innerWidth / 2) <= 1 && Math.abs(r.top + r.height / 2 - innerHeight / 2) <= 1,
                   background: getComputedStyle(document.getElementById("stage")).backgroundColor };
        });
        assert.deepEqual(placed, { size, blocks, centred: true, background: "rgb(0, 0, 0)" });
      }));
    }
  });

  // The desktop's keys and the control bar: Space and P pause music and frames together (the
  // frame count holds still, and no tick is owed on resume), M mutes; leaving full-screen the
  // browser's way returns to the window and the demo goes on.
  describe("pause, mute and the control bar", () => {
    const touch = s.needs(name, "touch"), clock = s.needs(name, "musicClock");
    const touchEnv = touch.runs ? s.useEngineAndServer(name, { touch: true }) : env;

    const look = (page) => page.evaluate(() => ({ frames: tindrova.frameCount(), paused: document.getElementById("music").paused,
                                                  muted: document.getElementById("music").muted, time: document.getElementById("music").currentTime,
                                                  state: document.body.dataset.state }));
    // [how, act, act again, what it toggles, needs a touch screen]
    const rows = [
      ["Space", (page) => page.press(" "), null, "paused", false],
      ["P", (page) => page.press("p"), null, "paused", false],
      ["the bar's Pause, tapped", async (page) => { await page.tap("#screen"); await page.tap("#pause"); },
       (page) => page.tap("#pause"), "paused", true],
      ["M", (page) => page.press("m"), null, "muted", false],
      ["the bar's Mute, by Tab and Return", async (page) => { await page.press("Tab"); await page.press("Tab"); await page.press("Enter"); },
       (page) => page.press("Enter"), "muted", false],
    ];
    for (const [how, act, again, toggles, tapped] of rows) {
      if (tapped && !touch.runs) continue;
      // where the element's time is late, the picture's place against it is not asked
      const inStep = clock.runs ? `, picture and music in step${clock.title}` : `, the picture's place against the music unasked${clock.title}`;
      it(`${how}: ${toggles}, and again: ${toggles === "paused" ? "playing, with no burst of frames" : "sound back"}${inStep}${tapped ? touch.title : ""}`,
         { timeout: kTestMs }, () => s.withPage(touchEnv, async (page) => {
        await startDemo(touchEnv, page, { query: "?seed=4" });
        await s.sleep(500);
        await act(page);
        await page.waitFor((what) => document.body.dataset[what] === "true", toggles);
        const a = await look(page);
        await s.sleep(1000);
        const b = await look(page);
        if (toggles === "paused") {
          assert.deepEqual({ paused: a.paused, moved: b.frames - a.frames, music: b.time - a.time, state: b.state },
                           { paused: true, moved: 0, music: 0, state: "running" });
        } else {
          assert.ok(a.muted && !b.paused && b.frames - a.frames > 30, `muted ${a.muted}, ${b.frames - a.frames} frames in 1 s`);
        }
        // the same act again undoes it; after a pause the picture goes on from where it stood
        await (again || act)(page);
        await page.waitFor((what) => document.body.dataset[what] === "false", toggles);
        await s.sleep(500);
        const c = await look(page);
        assert.equal(c.paused || c.muted, false);
        if (toggles === "paused") assert.ok(c.frames - b.frames >= 20 && c.frames - b.frames <= 45, `${c.frames - b.frames} frames in the 0.5 s after`);
        if (clock.runs) assert.ok(Math.abs((c.frames - 1) / 60 - c.time) < 0.25, `picture at ${(c.frames - 1) / 60} s, music at ${c.time} s`);
        s.assertQuiet(page);
      }));
    }

    it("leaving full-screen the browser's way returns to the window and the demo goes on", { timeout: kTestMs }, () => s.withPage(env, async (page) => {
      await startDemo(env, page, { button: "Yes" });
      await page.waitFor(() => document.fullscreenElement !== null);
      await page.evaluate(() => document.exitFullscreen());
      await page.waitFor(() => document.fullscreenElement === null);
      const f0 = await page.evaluate(() => tindrova.frameCount());
      await s.sleep(500);
      const after = await page.evaluate(() => ({ state: document.body.dataset.state, stage: !document.getElementById("stage").hidden,
                                                 playing: !document.getElementById("music").paused, frames: tindrova.frameCount() }));
      assert.deepEqual({ ...after, frames: after.frames > f0 + 15 }, { state: "running", stage: true, playing: true, frames: true });
      s.assertQuiet(page);
    }));

    it("the end says so and offers \"Play again\", which asks again", { timeout: kTestMs }, () => s.withPage(env, async (page) => {
      await startDemo(env, page, { variant: "short" });
      await page.waitFor(() => document.body.dataset.state === "ended", null, 10000);
      const end = await page.evaluate(() => ({ note: document.getElementById("note").textContent, role: document.getElementById("note").getAttribute("role"),
                                               focused: document.activeElement.textContent }));
      assert.deepEqual(end, { note: "The demo has ended.", role: "status", focused: "Play again" });
      await page.press("Enter");
      await page.waitFor(() => document.body.dataset.state === "question", null, 20000);
    }));
  });

  // The canvas is placed in device pixels: at each pixel ratio its size and corner fall on whole
  // device pixels, and ?scale=integer gives a whole multiple of 800 x 600 in device pixels.
  describe("whole device pixels at every pixel ratio", () => {
    // [pixel ratio, device pixels of the picture in a 1280 x 1000 window with ?scale=integer]
    for (const [ratio, size] of [[1, "800x600"], [1.25, "1600x1200"], [1.5, "1600x1200"], [2, "2400x1800"]]) {
      const fraction = Number.isInteger(ratio) ? { runs: true, title: "" } : s.needs(name, "ratio");
      if (!fraction.runs) continue;
      describe(`device pixel ratio ${ratio}`, () => {
        const scaled = ratio === 1 ? env : s.useEngineAndServer(name, { ratio });
        it(`${size} device pixels on whole pixels, nearest-neighbour${fraction.title}`, { timeout: kTestMs }, () => s.withPage(scaled, async (page) => {
          await startDemo(scaled, page, { query: "?scale=integer", viewport: { width: 1280, height: 1000 } });
          const placed = await page.evaluate(() => {
            const c = document.getElementById("screen"), r = c.getBoundingClientRect(), k = devicePixelRatio;
            // layout keeps 1/64 of a CSS pixel: "whole" to within that, at most 0.05 device pixels
            const whole = (x) => Math.abs(x * k - Math.round(x * k)) <= 0.05;
            return { ratio: k, size: `${Math.round(r.width * k)}x${Math.round(r.height * k)}`,
                     whole: [r.left, r.top, r.width, r.height].every(whole), rendering: getComputedStyle(c).imageRendering };
          });
          assert.deepEqual(placed, { ratio, size, whole: true, rendering: "pixelated" });
        }));
      });
    }
  });
});
