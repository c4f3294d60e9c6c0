// Frame K of the page for seed S, read back from the canvas through the ?stop hook, against the
// native program's --render frame K: byte for byte, from frame 1 through respawns to frames past
// 10,000, in each engine. Run by web/test.sh (node's test runner).
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const s = require("./support");

// (seed, frame): the first frame; the first respawns (the first balls die between frames 351 and
// 376 whatever the seed); long runs with the extreme seeds; frames past 10,000.
const cases = [
  { seed: 1, frame: 1, respawned: false },
  { seed: 1, frame: 376, respawned: true },
  { seed: 0, frame: 1000, respawned: true },
  { seed: 4294967295, frame: 2500, respawned: true },
  { seed: 7, frame: 10001, respawned: true },
  { seed: 123456789, frame: 12000, respawned: true },
  // a repeated parameter: the last wins, as --seed 1 --seed 2 does on the command line
  { seed: ["--seed", "1", "--seed", "2"], query: "seed=1&seed=2", frame: 400, respawned: true },
];

s.eachEngine((name, env) => describe("the page's frame K is the native program's frame K", () => {
  // Opens `query`, answers `button` and waits for the stop; the page, for `body`.
  const stopped = (query, button, body) => s.withPage(env, async (page) => {
    await s.ask(env, page, { query: `?${query}` });
    await page.click(`button[data-answer="${button}"]`);
    await page.waitFor(() => document.body.dataset.state === "stopped", null, 90000);
    await body(page);
  });

  for (const c of cases) {
    it(`${c.query ? "?" + c.query : "seed " + c.seed}, frame ${c.frame}`, { timeout: 120000 }, async () => {
      const native = await s.nativeFrame(c.seed, c.frame);
      // the case shows what it is meant to: balls born again in new colours, or only the first
      assert.equal(s.respawnColours(native) > 0, c.respawned, "respawn colours in the native frame");
      await stopped(`${c.query || "seed=" + c.seed}&stop=${c.frame}`, "no", async (page) => {
        const shown = await page.evaluate(() => ({
          frame: tindrova.frameCount() - 1,
          width: document.getElementById("screen").width,
          height: document.getElementById("screen").height,
          playing: !document.getElementById("music").paused,
        }));
        assert.deepEqual(shown, { frame: c.frame, width: 800, height: 600, playing: false });
        const { differ, first } = s.compareFrames(await s.canvasPixels(page), native);
        assert.equal(differ, 0, `${differ} pixels differ, first at ${first}`);
        s.assertQuiet(page);
      });
    });
  }

  it("the comparison tells frame K from frames K - 1 and K + 1", { timeout: 60000 }, () => stopped("seed=1&stop=400", "no", async (page) => {
    const shown = await s.canvasPixels(page);
    const differing = [];
    for (const k of [399, 400, 401]) differing.push(s.compareFrames(shown, await s.nativeFrame(1, k)).differ > 0);
    assert.deepEqual(differing, [true, false, true]);
  }));

  it("a clock-seeded page still stops on frame K", { timeout: 30000 }, () => stopped("stop=30", "yes", async (page) => {
    assert.equal(await page.evaluate(() => tindrova.frameCount() - 1), 30);
    s.assertQuiet(page);
  }));
}));
