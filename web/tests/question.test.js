// The start-up question in the browser: Return answers Yes (full-screen asked for), Escape
// cancels, each button does what it says, Tab walks the buttons with the focus visible, and a
// bad URL parameter is refused in the desktop's words; in each engine. Run by web/test.sh.
"use strict";

const { describe, it } = require("node:test");
const assert = require("node:assert/strict");
const s = require("./support");

// What the page looks like after an answer: its state, full-screen or not, the music playing or
// not, the picture shown or not.
function afterAnswer(page) {
  return page.evaluate(() => ({
    state: document.body.dataset.state,
    fullscreen: document.fullscreenElement ? document.fullscreenElement.id : null,
    playing: !document.getElementById("music").paused,
    stage: !document.getElementById("stage").hidden,
    question: !document.getElementById("question").hidden,
  }));
}

const running = { state: "running", playing: true, stage: true, question: false };
const cancelled = { state: "cancelled", fullscreen: null, playing: false, stage: false, question: false };

const answers = [
  { how: "Return", act: (page) => page.press("Enter"), expect: { ...running, fullscreen: "stage" } },
  { how: "Escape", act: (page) => page.press("Escape"), expect: cancelled },
  { how: "clicking Yes", act: (page) => page.click('button[data-answer="yes"]'), expect: { ...running, fullscreen: "stage" } },
  { how: "clicking No", act: (page) => page.click('button[data-answer="no"]'), expect: { ...running, fullscreen: null } },
  { how: "clicking Cancel", act: (page) => page.click('button[data-answer="cancel"]'), expect: cancelled },
  { how: "Tab to No, then Return", act: async (page) => { await page.press("Tab"); await page.press("Enter"); },
    expect: { ...running, fullscreen: null } },
];

// Opens `query` on the site and waits for the question.
const ask = (env, page, query = "") => s.ask(env, page, { query, timeout: 20000 });

s.eachEngine((name, env) => {
  describe("the question", () => {
    it("asks \"Fullskärm? Full screen?\" under \"Tindrova av Quop\" with Yes, No and Cancel, Yes focused", { timeout: 60000 },
       () => s.withPage(env, async (page) => {
      await ask(env, page);
      const box = await page.evaluate(() => ({
        title: document.title,
        heading: document.getElementById("question-title").textContent,
        text: document.getElementById("question-text").textContent.replace(/\s+/g, " "),
        swedish: document.querySelector('#question-text [lang="sv"]').textContent,
        lang: document.documentElement.lang,
        buttons: [...document.querySelectorAll("#question button")].map((b) => b.textContent),
        focused: document.activeElement.textContent,
      }));
      assert.deepEqual(box, { title: "Tindrova av Quop", heading: "Tindrova av Quop", text: "Fullskärm? Full screen?",
                              swedish: "Fullskärm?", lang: "en", buttons: ["Yes", "No", "Cancel"], focused: "Yes" });
      s.assertQuiet(page);
    }));

    for (const a of answers) {
      it(`${a.how}`, { timeout: 60000 }, () => s.withPage(env, async (page) => {
        await ask(env, page, "?seed=3");
        await a.act(page);
        await page.waitFor(() => document.body.dataset.state !== "question");
        if (a.expect.fullscreen) await page.waitFor(() => document.fullscreenElement !== null);
        if (a.expect.playing) await page.waitFor(() => !document.getElementById("music").paused);
        assert.deepEqual(await afterAnswer(page), a.expect);
        if (a.expect.state === "cancelled") {
          assert.match(await page.text("#note"), /cancelled/);
          assert.equal(await page.evaluate(() => tindrova.figures.presents), 0, "nothing drawn after Cancel");
        }
        s.assertQuiet(page);
      }));
    }

    it("Tab goes round Yes, No, Cancel with a visible focus ring; Shift+Tab back", { timeout: 60000 }, () => s.withPage(env, async (page) => {
      await ask(env, page);
      const seen = [];
      for (let i = 0; i < 4; ++i) {
        seen.push(await page.evaluate(() => {
          const b = document.activeElement;
          const style = getComputedStyle(b);
          return `${b.textContent}:${b.matches(":focus-visible") && style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0}`;
        }));
        await page.press("Tab");
      }
      assert.deepEqual(seen, ["Yes:true", "No:true", "Cancel:true", "Yes:true"]);
      // the focus is on No now: back to Yes, then round to Cancel
      await page.press("Shift+Tab");
      await page.press("Shift+Tab");
      assert.equal(await page.evaluate(() => document.activeElement.textContent), "Cancel");
    }));

    for (const [query, words] of [
      ["seed=-1", "seed wants a whole number from 0 to 4294967295, not '-1'"],
      ["seed=4294967296", "seed wants a whole number from 0 to 4294967295, not '4294967296'"],
      ["scale=9", "scale wants a whole number from 1 to 8, fit or integer, not '9'"],
      ["stop=0", "stop wants a whole number from 1 to 9007199254740991, not '0'"],
      ["seed=12abc", "seed wants a whole number from 0 to 4294967295, not '12abc'"],
    ]) {
      it(`refuses ?${query} before asking`, { timeout: 60000 }, () => s.withPage(env, async (page) => {
        await page.goto(`${env.server.base}/site/index.html?${query}`);
        await page.waitFor(() => document.body.dataset.state === "error");
        assert.match(await page.text("#error-text"), new RegExp("^" + words.replace(/[()?.]/g, "\\$&")));
        s.assertQuiet(page, (m) => m.startsWith(`error: tindrova: ${words}`));
      }));
    }
  });

  // Under the strict autoplay policy (what a browser applies to a site it has never played
  // sound for; every engine runs under its strictest) every answer still starts the music:
  // play() runs inside the answer's gesture.
  describe("sound on every answer, strict autoplay policy", () => {
    const touch = s.needs(name, "touch");
    const touchEnv = touch.runs ? s.useEngineAndServer(name, { touch: true }) : env;

    const inputs = {
      click: (page, button) => page.click(`button[data-answer="${button}"]`),
      tap: (page, button) => page.tap(`button[data-answer="${button}"]`),
      Return: async (page, button) => { await page.focus(`button[data-answer="${button}"]`); await page.press("Enter"); },
      Space: async (page, button) => { await page.focus(`button[data-answer="${button}"]`); await page.press(" "); },
    };
    // [input, button]
    for (const [input, button] of [["click", "Yes"], ["Return", "Yes"], ["Space", "Yes"], ["tap", "Yes"],
                                   ["click", "No"], ["Return", "No"], ["tap", "No"]]) {
      if (input === "tap" && !touch.runs) continue;
      it(`${input} on ${button}: running with the music playing, no warning${input === "tap" ? touch.title : ""}`, { timeout: 60000 },
         () => s.withPage(touchEnv, async (page) => {
        await ask(touchEnv, page, "?seed=3");
        await inputs[input](page, button.toLowerCase());
        await page.waitFor(() => document.body.dataset.state === "running");
        await page.waitFor(() => tindrova.figures.presents > 5, null, 10000);
        const shown = await page.evaluate(() => ({ playing: !document.getElementById("music").paused,
                                                   soundControl: !document.getElementById("sound").hidden,
                                                   fullscreen: document.fullscreenElement !== null }));
        assert.deepEqual(shown, { playing: true, soundControl: false, fullscreen: button === "Yes" });
        s.assertQuiet(page);
      }));
    }

    it("an answer with no gesture behind it: the demo runs silently, \"Sound off\" starts the music where the demo is",
       { timeout: 60000 }, () => s.withPage(env, async (page) => {
      // the page is read and answered with no gesture until the click on the control, so nothing
      // has activated it before
      const until = async (expression) => {
        for (const end = Date.now() + 20000; !(await page.plain(expression));) {
          assert.ok(Date.now() < end, `waited 20 s for ${expression}`);
          await s.sleep(100);
        }
      };
      await page.goto(`${env.server.base}/site/index.html?seed=3`);
      await until(`document.body.dataset.state === "question"`);
      await page.plain(`document.querySelector('button[data-answer="no"]').click()`);
      await until(`!document.getElementById("sound").hidden`);
      assert.deepEqual(await page.plain(`[document.body.dataset.state, document.getElementById("music").paused,
                                          document.getElementById("sound").textContent]`),
                       ["running", true, "Sound off — click for sound"]);
      await s.sleep(1500);
      await page.click("#sound");
      await page.waitFor(() => !document.getElementById("music").paused);
      const at = await page.evaluate(() => ({ music: document.getElementById("music").currentTime,
                                              picture: (tindrova.frameCount() - 1) / 60,
                                              control: !document.getElementById("sound").hidden }));
      assert.ok(at.music > 1.0 && Math.abs(at.music - at.picture) < 0.3, `music at ${at.music} s, picture at ${at.picture} s`);
      assert.equal(at.control, false);
      s.assertQuiet(page, (m) => /^warning: tindrova: the browser did not start the sound/.test(m));
    }));
  });

  describe("for every visitor", () => {
    const still = s.useEngineAndServer(name, { reducedMotion: true });

    it("English page with the Swedish words marked, glyphs hidden from screen readers, a labelled picture, <noscript>",
       { timeout: 60000 }, () => s.withPage(env, async (page) => {
      await ask(env, page);
      const marks = await page.evaluate(() => ({
        lang: document.documentElement.lang,
        swedish: [...document.querySelectorAll('[lang="sv"]')].map((e) => e.textContent).sort(),
        glyphs: [...document.querySelectorAll(".icon")].map((e) => `${e.textContent}:${e.getAttribute("aria-hidden")}`),
        canvas: [document.getElementById("screen").getAttribute("role"), document.getElementById("screen").getAttribute("aria-label").length > 20],
        noscript: /needs JavaScript/.test(document.querySelector("noscript").textContent),
      }));
      assert.deepEqual(marks, { lang: "en", swedish: ["Fullskärm?", "Tindrova av Quop", "Tindrova av Quop", "Tindrova av Quop"],
                                glyphs: ["?:true", "×:true"], canvas: ["img", true], noscript: true });
    }));

    it("prefers-reduced-motion: the question says the demo moves and plays music, and it starts paused", { timeout: 60000 },
       () => s.withPage(still, async (page) => {
      await ask(still, page, "?seed=2");
      assert.match(await page.text("#question-text"), /Fullskärm\?\s+Full screen\? The demo moves fast and plays music; it starts paused/);
      await page.click('button[data-answer="no"]');
      await page.waitFor(() => document.body.dataset.state === "running");
      await s.sleep(700);
      const shown = await page.evaluate(() => ({ frames: tindrova.frameCount(), playing: !document.getElementById("music").paused,
                                                 paused: document.body.dataset.paused, shown: tindrova.figures.presents }));
      assert.deepEqual(shown, { frames: 2, playing: false, paused: "true", shown: 1 });
      await page.press(" ");
      await page.waitFor(() => !document.getElementById("music").paused && tindrova.frameCount() > 30);
      s.assertQuiet(page);
    }));
  });
});
