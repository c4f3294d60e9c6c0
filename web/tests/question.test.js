// The start-up question in the browser: Return answers Yes (full-screen asked for), Escape
// cancels, each button does what it says, Tab walks the buttons with the focus visible, and a
// bad URL parameter is refused in the desktop's words. Run by web/test.sh.
"use strict";

const { describe, it, before, after } = require("node:test");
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
  let browser, server;
  before(async () => {
    [browser, server] = await Promise.all([s.launchBrowser(), s.startServer()]);
  });
  after(async () => {
    await browser.close();
    await server.close();
  });

  it("asks \"Fullskärm?\" under \"Tindrova av Quop\" with Yes, No and Cancel, Yes focused", async () => {
    const { page, messages } = await s.openPage(browser);
    await page.goto(`${server.base}/site/index.html`);
    await s.waitForState(page, "question");
    const box = await page.evaluate(() => ({
      title: document.title,
      heading: document.getElementById("question-title").textContent,
      text: document.getElementById("question-text").textContent,
      buttons: [...document.querySelectorAll("#question button")].map((b) => b.textContent),
      focused: document.activeElement.textContent,
    }));
    assert.deepEqual(box, { title: "Tindrova av Quop", heading: "Tindrova av Quop", text: "Fullskärm?",
                            buttons: ["Yes", "No", "Cancel"], focused: "Yes" });
    assert.deepEqual(s.complaints(messages), []);
    await page.close();
  });

  for (const a of answers) {
    it(`${a.how}`, async () => {
      const { page, messages } = await s.openPage(browser);
      await page.goto(`${server.base}/site/index.html?seed=3`);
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
    const { page } = await s.openPage(browser);
    await page.goto(`${server.base}/site/index.html`);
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
    ["scale=9", "scale wants a whole number from 1 to 8, not '9'"],
    ["stop=0", "stop wants a whole number from 1 to 9007199254740991, not '0'"],
    ["seed=12abc", "seed wants a whole number from 0 to 4294967295, not '12abc'"],
  ]) {
    it(`refuses ?${query} before asking`, async () => {
      const { page, messages } = await s.openPage(browser);
      await page.goto(`${server.base}/site/index.html?${query}`);
      await s.waitForState(page, "error");
      assert.match(await page.locator("#error-text").textContent(), new RegExp("^" + words.replace(/[()?.]/g, "\\$&")));
      assert.deepEqual(s.complaints(messages).filter((m) => !m.startsWith(`error: tindrova: ${words}`)), []);
      await page.close();
    });
  }
});
