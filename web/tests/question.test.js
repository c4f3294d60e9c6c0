// The start-up question in the browser: Return answers Yes (full-screen asked for), Escape
// cancels, each button does what it says, Tab walks the buttons with the focus visible, and a
// bad URL parameter is refused in the desktop's words. Run by web/test.sh.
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
  { how: "Return", act: (page) => page.keyboard.press("Enter"), expect: { ...running, fullscreen: "stage" } },
  { how: "Escape", act: (page) => page.keyboard.press("Escape"), expect: cancelled },
  { how: "clicking Yes", act: (page) => page.getByRole("button", { name: "Yes", exact: true }).click(),
    expect: { ...running, fullscreen: "stage" } },
  { how: "clicking No", act: (page) => page.getByRole("button", { name: "No", exact: true }).click(),
    expect: { ...running, fullscreen: null } },
  { how: "clicking Cancel", act: (page) => page.getByRole("button", { name: "Cancel", exact: true }).click(),
    expect: cancelled },
  { how: "Tab to No, then Return", act: async (page) => { await page.keyboard.press("Tab"); await page.keyboard.press("Enter"); },
    expect: { ...running, fullscreen: null } },
];

describe("the question", () => {
  const env = s.useBrowserAndServer();

  it("asks \"Fullskärm? Full screen?\" under \"Tindrova av Quop\" with Yes, No and Cancel, Yes focused", async () => {
    const { page, messages } = await s.openPage(env.browser);
    await page.goto(`${env.server.base}/site/index.html`);
    await s.waitForState(page, "question");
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
    assert.deepEqual(s.complaints(messages), []);
    await page.close();
  });

  for (const a of answers) {
    it(`${a.how}`, async () => {
      const { page, messages } = await s.openPage(env.browser);
      await page.goto(`${env.server.base}/site/index.html?seed=3`);
      await s.waitForState(page, "question");
      await a.act(page);
      await page.waitForFunction(() => document.body.dataset.state !== "question");
      if (a.expect.fullscreen) await page.waitForFunction(() => document.fullscreenElement !== null);
      if (a.expect.playing) await page.waitForFunction(() => !document.getElementById("music").paused);
      assert.deepEqual(await afterAnswer(page), a.expect);
      if (a.expect.state === "cancelled") {
        assert.match(await page.locator("#note").textContent(), /cancelled/);
        assert.equal(await page.evaluate(() => tindrova.figures.presents), 0, "nothing drawn after Cancel");
      }
      assert.deepEqual(s.complaints(messages), []);
      await page.close();
    });
  }

  it("Tab goes round Yes, No, Cancel with a visible focus ring; Shift+Tab back", async () => {
    const { page } = await s.openPage(env.browser);
    await page.goto(`${env.server.base}/site/index.html`);
    await s.waitForState(page, "question");
    const seen = [];
    for (let i = 0; i < 4; ++i) {
      seen.push(await page.evaluate(() => {
        const b = document.activeElement;
        const style = getComputedStyle(b);
        return `${b.textContent}:${b.matches(":focus-visible") && style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0}`;
      }));
      await page.keyboard.press("Tab");
    }
    assert.deepEqual(seen, ["Yes:true", "No:true", "Cancel:true", "Yes:true"]);
    // the focus is on No now: back to Yes, then round to Cancel
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Cancel");
    await page.close();
  });

  for (const [query, words] of [
    ["seed=-1", "seed wants a whole number from 0 to 4294967295, not '-1'"],
    ["seed=4294967296", "seed wants a whole number from 0 to 4294967295, not '4294967296'"],
    ["scale=9", "scale wants a whole number from 1 to 8, fit or integer, not '9'"],
    ["stop=0", "stop wants a whole number from 1 to 9007199254740991, not '0'"],
    ["seed=12abc", "seed wants a whole number from 0 to 4294967295, not '12abc'"],
  ]) {
    it(`refuses ?${query} before asking`, async () => {
      const { page, messages } = await s.openPage(env.browser);
      await page.goto(`${env.server.base}/site/index.html?${query}`);
      await s.waitForState(page, "error");
      assert.match(await page.locator("#error-text").textContent(), new RegExp("^" + words.replace(/[()?.]/g, "\\$&")));
      assert.deepEqual(s.complaints(messages).filter((m) => !m.startsWith(`error: tindrova: ${words}`)), []);
      await page.close();
    });
  }
});

// Under the strict autoplay policy (what a browser applies to a site it has never played
// sound for) every answer still starts the music: play() runs inside the answer's gesture.
describe("sound on every answer, strict autoplay policy", () => {
  const env = s.useBrowserAndServer(["--autoplay-policy=user-gesture-required"], { hasTouch: true });

  const inputs = {
    click: (page, name) => page.getByRole("button", { name, exact: true }).click(),
    tap: (page, name) => page.getByRole("button", { name, exact: true }).tap(),
    Return: async (page, name) => { await page.getByRole("button", { name, exact: true }).focus(); await page.keyboard.press("Enter"); },
    Space: async (page, name) => { await page.getByRole("button", { name, exact: true }).focus(); await page.keyboard.press(" "); },
  };
  // [input, button]
  for (const [input, button] of [["click", "Yes"], ["Return", "Yes"], ["Space", "Yes"], ["tap", "Yes"],
                                 ["click", "No"], ["Return", "No"], ["tap", "No"]]) {
    it(`${input} on ${button}: running with the music playing, no warning`, { timeout: 30000 }, async () => {
      const { page, messages } = await s.openPage(env.browser);
      await page.goto(`${env.server.base}/site/index.html?seed=3`);
      await s.waitForState(page, "question", 20000);
      await inputs[input](page, button);
      await s.waitForState(page, "running");
      await page.waitForFunction(() => tindrova.figures.presents > 5, null, { timeout: 10000 });
      const shown = await page.evaluate(() => ({ playing: !document.getElementById("music").paused,
                                                 soundControl: !document.getElementById("sound").hidden,
                                                 fullscreen: document.fullscreenElement !== null }));
      assert.deepEqual(shown, { playing: true, soundControl: false, fullscreen: button === "Yes" });
      assert.deepEqual(s.complaints(messages), []);
      await page.close();
    });
  }

  it("an answer with no gesture behind it: the demo runs silently, \"Sound off\" starts the music where the demo is",
     { timeout: 30000 }, async () => {
    const { page, messages } = await s.openPage(env.browser);
    // playwright's own evaluations count as user gestures: the page is read and answered through
    // plain CDP until the click on the control, so nothing has activated it before
    const cdp = await env.browser.context.newCDPSession(page);
    const read = async (expression) => (await cdp.send("Runtime.evaluate", { expression, returnByValue: true })).result.value;
    const until = async (expression) => {
      for (const end = Date.now() + 20000; !(await read(expression));) {
        assert.ok(Date.now() < end, `waited 20 s for ${expression}`);
        await new Promise((done) => setTimeout(done, 100));
      }
    };
    await page.goto(`${env.server.base}/site/index.html?seed=3`);
    await until(`document.body.dataset.state === "question"`);
    await read(`document.querySelector('button[data-answer="no"]').click()`);
    await until(`!document.getElementById("sound").hidden`);
    assert.deepEqual(await read(`[document.body.dataset.state, document.getElementById("music").paused,
                                  document.getElementById("sound").textContent]`),
                     ["running", true, "Sound off — click for sound"]);
    await page.waitForTimeout(1500);
    await page.locator("#sound").click();
    await page.waitForFunction(() => !document.getElementById("music").paused);
    const at = await page.evaluate(() => ({ music: document.getElementById("music").currentTime,
                                            picture: (tindrova.frameCount() - 1) / 60,
                                            control: !document.getElementById("sound").hidden }));
    assert.ok(at.music > 1.0 && Math.abs(at.music - at.picture) < 0.3, `music at ${at.music} s, picture at ${at.picture} s`);
    assert.equal(at.control, false);
    assert.deepEqual(s.complaints(messages).filter((m) => !/^warning: tindrova: the browser did not start the sound/.test(m)), []);
    await page.close();
  });
});

describe("for every visitor", () => {
  const env = s.useBrowserAndServer();

  it("English page with the Swedish words marked, glyphs hidden from screen readers, a labelled picture, <noscript>", async () => {
    const { page } = await s.openPage(env.browser);
    await page.goto(`${env.server.base}/site/index.html`);
    await s.waitForState(page, "question", 20000);
    const marks = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      swedish: [...document.querySelectorAll('[lang="sv"]')].map((e) => e.textContent).sort(),
      glyphs: [...document.querySelectorAll(".icon")].map((e) => `${e.textContent}:${e.getAttribute("aria-hidden")}`),
      canvas: [document.getElementById("screen").getAttribute("role"), document.getElementById("screen").getAttribute("aria-label").length > 20],
      noscript: /needs JavaScript/.test(document.querySelector("noscript").textContent),
    }));
    assert.deepEqual(marks, { lang: "en", swedish: ["Fullskärm?", "Tindrova av Quop", "Tindrova av Quop", "Tindrova av Quop"],
                              glyphs: ["?:true", "×:true"], canvas: ["img", true], noscript: true });
    await page.close();
  });

  it("prefers-reduced-motion: the question says the demo moves and plays music, and it starts paused", { timeout: 30000 }, async () => {
    const { page, messages } = await s.openPage(env.browser);
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.goto(`${env.server.base}/site/index.html?seed=2`);
    await s.waitForState(page, "question", 20000);
    assert.match(await page.locator("#question-text").textContent(), /Fullskärm\?\s+Full screen\? The demo moves fast and plays music; it starts paused/);
    await page.getByRole("button", { name: "No", exact: true }).click();
    await s.waitForState(page, "running");
    await page.waitForTimeout(700);
    const still = await page.evaluate(() => ({ frames: tindrova.frameCount(), playing: !document.getElementById("music").paused,
                                              paused: document.body.dataset.paused, shown: tindrova.figures.presents }));
    assert.deepEqual(still, { frames: 2, playing: false, paused: "true", shown: 1 });
    await page.keyboard.press(" ");
    await page.waitForFunction(() => !document.getElementById("music").paused && tindrova.frameCount() > 30);
    assert.deepEqual(s.complaints(messages), []);
    await page.close();
  });
});
