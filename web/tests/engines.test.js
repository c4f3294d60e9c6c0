// The page in each of the three engines Debian ships: Chromium, Firefox ESR (Gecko, over
// WebDriver BiDi) and WebKitGTK (Safari's engine family, over WebDriver). In each: it loads and
// asks, draws the native program's frames, answers every button and key with the music started
// inside the answer's gesture, pauses and mutes on the desktop's keys, and fills the window at
// each size. What an engine cannot do is named in the row's title. Run by web/test.sh.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const s = require("./support");

// A test's limit: each waits for states, and WebKitGTK's MiniBrowser can take most of a minute
// to start on a loaded machine.
const kTestMs = 180000;

const withPage = s.withPage, assertQuiet = s.assertQuiet;

// Opens `query` on the site and waits for the question.
const ask = (env, page, query = "") => s.ask(env, page, { query });

// (seed, frame): the first respawns, and a repeated parameter (the last wins)
const frames = [
  { seed: 1, frame: 376 },
  { seed: ["--seed", "1", "--seed", "2"], query: "seed=1&seed=2", frame: 400 },
];

// [how, act, running or cancelled, full-screen]
const answers = [
  ["clicking Yes", (page) => page.click('button[data-answer="yes"]'), "running", true],
  ["Return", (page) => page.press("Enter"), "running", true],
  ["clicking No", (page) => page.click('button[data-answer="no"]'), "running", false],
  ["Tab to No, then Return", async (page) => { await page.press("Tab"); await page.press("Enter"); }, "running", false],
  ["Escape", (page) => page.press("Escape"), "cancelled", false],
  ["clicking Cancel", (page) => page.click('button[data-answer="cancel"]'), "cancelled", false],
];

// [key, what it toggles]
const keys = [[" ", "paused"], ["p", "paused"], ["m", "muted"]];

// [inner size, query, CSS size of the picture]: the largest 4:3 fit, or whole factors
const layouts = [
  [[1024, 768], "", "1024x768"],
  [[1000, 1000], "?scale=fit", "1000x750"],
  [[1700, 1300], "?scale=2", "1600x1200"],
  [[1700, 1100], "?scale=integer", "800x600"],
  [[640, 400], "", "533x400"],
];

// Where the canvas is and how it is drawn.
function placed(page) {
  return page.evaluate(() => {
    const c = document.getElementById("screen"), r = c.getBoundingClientRect();
    return { size: `${Math.round(r.width)}x${Math.round(r.height)}`, rendering: getComputedStyle(c).imageRendering,
             centred: Math.abs(r.left + r.width / 2 - innerWidth / 2) <= 1 && Math.abs(r.top + r.height / 2 - innerHeight / 2) <= 1 };
  });
}

for (const name of Object.keys(s.engines)) {
  const cannot = s.engines[name].cannot;
  const policy = `strict autoplay policy, ${s.engines[name].autoplay}`;

  describe(`${name}${cannot.console ? ` (${cannot.console})` : ""}`, () => {
    const env = s.useEngineAndServer(name);

    it("loads, styled, and asks with Yes focused", { timeout: kTestMs }, async () => withPage(env, async (page) => {
      await ask(env, page);
      const box = await page.evaluate(() => ({
        text: document.getElementById("question-text").textContent.replace(/\s+/g, " "),
        buttons: [...document.querySelectorAll("#question button")].map((b) => b.textContent),
        focused: document.activeElement.textContent,
        styled: getComputedStyle(document.getElementById("stage")).position,
        module: typeof Module._TindrovaTicksDueAt,
      }));
      assert.deepEqual(box, { text: "Fullskärm? Full screen?", buttons: ["Yes", "No", "Cancel"], focused: "Yes", styled: "fixed",
                              module: "function" });
      assertQuiet(page);
    }));

    it(`the ${policy} holds: with no gesture the page may not start the music`, { timeout: kTestMs }, async () => withPage(env, async (page) => {
      assert.equal(await page.soundRefused(`${env.server.base}/site/index.html`), true);
    }));

    for (const c of frames) {
      it(`${c.query ? "?" + c.query : "seed " + c.seed}, frame ${c.frame}: the native program's frame`, { timeout: kTestMs }, async () => {
        const native = await s.nativeFrame(c.seed, c.frame);
        await withPage(env, async (page) => {
          await ask(env, page, `?${c.query || "seed=" + c.seed}&stop=${c.frame}`);
          await page.click('button[data-answer="no"]');
          await page.waitFor(() => document.body.dataset.state === "stopped", null, 90000);
          assert.equal(await page.evaluate(() => tindrova.frameCount() - 1), c.frame);
          const { differ, first } = s.compareFrames(await s.canvasPixels(page), native);
          assert.equal(differ, 0, `${differ} pixels differ, first at ${first}`);
          assertQuiet(page);
        });
      });
    }

    for (const [how, act, state, fullscreen] of answers) {
      const sound = state === "running" ? `, the music started by it (${policy})` : "";
      it(`${how}: ${state}${fullscreen ? ", full-screen" : ""}${sound}`, { timeout: kTestMs }, async () => withPage(env, async (page) => {
        await ask(env, page, "?seed=3");
        await act(page);
        await page.waitFor((want) => document.body.dataset.state === want, state);
        if (fullscreen) await page.waitFor(() => document.fullscreenElement !== null);
        if (state === "running") await page.waitFor(() => !document.getElementById("music").paused && tindrova.figures.presents > 5);
        const shown = await page.evaluate(() => ({ fullscreen: document.fullscreenElement !== null,
                                                   playing: !document.getElementById("music").paused,
                                                   soundControl: !document.getElementById("sound").hidden }));
        assert.deepEqual(shown, { fullscreen, playing: state === "running", soundControl: false });
        assertQuiet(page);
      }));
    }

    for (const [key, toggles] of keys) {
      it(`${key === " " ? "Space" : key.toUpperCase()}: ${toggles}${toggles === "paused" ? ", the frame count holds still" : ""}, and again`,
         { timeout: kTestMs }, async () => withPage(env, async (page) => {
        await ask(env, page, "?seed=4");
        await page.click('button[data-answer="no"]');
        await page.waitFor(() => !document.getElementById("music").paused && tindrova.figures.presents > 10);
        await page.press(key);
        await page.waitFor((what) => document.body.dataset[what] === "true", toggles);
        const look = () => page.evaluate(() => ({ frames: tindrova.frameCount(), paused: document.getElementById("music").paused,
                                                  muted: document.getElementById("music").muted }));
        const a = await look();
        await new Promise((done) => setTimeout(done, 700));
        const b = await look();
        if (toggles === "paused") assert.deepEqual({ paused: a.paused, moved: b.frames - a.frames }, { paused: true, moved: 0 });
        else assert.ok(b.muted && !b.paused && b.frames > a.frames + 10, `muted ${b.muted}, ${b.frames - a.frames} frames in 0.7 s`);
        await page.press(key);
        await page.waitFor((what) => document.body.dataset[what] === "false", toggles);
        await page.waitFor((f) => tindrova.frameCount() > f + 10 && !document.getElementById("music").paused, b.frames);
        assertQuiet(page);
      }));
    }

    for (const [[width, height], query, size] of layouts) {
      it(`${width}x${height}${query}: the picture ${size}, centred, nearest-neighbour`, { timeout: kTestMs }, async () => withPage(env, async (page) => {
        await page.setSize(width, height);
        await page.goto(`${env.server.base}/site/index.html${query}`);
        await page.waitFor(() => document.body.dataset.state === "question");
        await page.click('button[data-answer="no"]');
        await page.waitFor(() => tindrova.figures.presents > 0);
        assert.deepEqual(await placed(page), { size, rendering: "pixelated", centred: true });
      }));
    }

    it("a window resized while running: the picture follows", { timeout: kTestMs }, async () => withPage(env, async (page) => {
      await ask(env, page);
      await page.click('button[data-answer="no"]');
      await page.waitFor(() => tindrova.figures.presents > 0);
      assert.equal((await placed(page)).size, "1024x768");
      await page.setSize(1000, 1000);
      await page.waitFor(() => Math.round(document.getElementById("screen").getBoundingClientRect().width) === 1000);
      assert.deepEqual(await placed(page), { size: "1000x750", rendering: "pixelated", centred: true });
    }));
  });
}

// Firefox with no sound server to reach: its element reports an audio error right after the
// music starts. As the desktop without a sound device, the demo runs on in silence with the
// control that offers the sound, and ends when the tune's time is over.
describe("firefox with no sound server", () => {
  const env = s.useEngineAndServer("firefox", { sound: false });
  const silently = /^warning: tindrova: the sound device failed: .*MediaSinkAudioError.*; playing silently$/;
  const look = (page) => page.evaluate(() => ({ state: document.body.dataset.state, frames: tindrova.frameCount(),
                                                 soundControl: !document.getElementById("sound").hidden }));

  it("runs on past 3 s in silence, the frames moving, Sound off shown; clicking it leaves the demo running",
     { timeout: kTestMs }, async () => withPage(env, async (page) => {
    await ask(env, page, "?seed=3");
    await page.click('button[data-answer="no"]');
    await page.waitFor(() => performance.now() - tindrova.figures.answeredAt > 3000);
    const a = await look(page);
    await new Promise((done) => setTimeout(done, 500));
    const b = await look(page);
    assert.deepEqual([a.state, b.state, a.soundControl, b.soundControl], ["running", "running", true, true]);
    assert.ok(b.frames > a.frames + 10, `${b.frames - a.frames} frames in 0.5 s`);
    // the sound offered again fails again: still running, still silent
    await page.click("#sound");
    await page.waitFor((f) => tindrova.frameCount() > f + 60 && !document.getElementById("sound").hidden, b.frames);
    assert.equal((await look(page)).state, "running");
    const heard = page.complaints();
    assert.ok(heard.length >= 1 && heard.every((m) => silently.test(m)), heard.join("\n"));
  }));

  it("the 2 s tune: ends when its time is over, not at once", { timeout: kTestMs }, async () => withPage(env, async (page) => {
    await page.goto(`${env.server.base}/short/index.html?seed=3`);
    await page.waitFor(() => document.body.dataset.state === "question");
    await page.evaluate(() => new MutationObserver(() => {
      if (document.body.dataset.state === "ended" && !window.endedAt) window.endedAt = performance.now();
    }).observe(document.body, { attributes: true }));
    await page.click('button[data-answer="no"]');
    await page.waitFor(() => document.body.dataset.state === "ended", null, 60000);
    const end = await page.evaluate(() => ({ frames: tindrova.frameCount(), after: window.endedAt - tindrova.figures.answeredAt }));
    assert.ok(end.frames >= 100 && end.after >= 1900, `ended after ${end.frames} frames, ${Math.round(end.after)} ms`);
    assert.ok(page.complaints().some((m) => silently.test(m)), page.complaints().join("\n"));
  }));
});
