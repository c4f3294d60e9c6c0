// Opening the page: over HTTP and straight from the disk (file://) it asks, runs and shows frames
// with a clean console; a missing or broken tune is reported in the desktop box's words and
// nothing runs. Run by web/test.sh.
"use strict";

const { describe, it, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { pathToFileURL } = require("node:url");
const s = require("./support");

const kMissing = "tindrova.mp3: not found in the page's folder (No such file or directory)";
const kBroken = /^tindrova\.mp3: no MPEG audio found \(.+\)$/;

describe("the site", () => {
  it("holds the page, the script with its module, the tune and the icon; script + module <= 150 KB", () => {
    const names = fs.readdirSync(s.siteDir).sort();
    assert.deepEqual(names, ["index.html", "page.js", "tindrova.js", "tindrova.mp3", "tindrova.png"]);
    const bytes = ["page.js", "tindrova.js"].reduce((sum, n) => sum + fs.statSync(`${s.siteDir}/${n}`).size, 0);
    assert.ok(bytes <= 150 * 1024, `${bytes} bytes of script`);
  });
});

describe("opening the page", () => {
  let browser, server;
  const copies = {};
  // The page of `variant` over HTTP or from a copy of the site on the disk.
  const url = (how, variant) => (how === "http"
    ? `${server.base}/${variant}/index.html`
    : pathToFileURL(`${copies[variant] || (copies[variant] = s.siteCopy(variant))}/index.html`).href);

  before(async () => {
    [browser, server] = await Promise.all([s.launchBrowser(), s.startServer()]);
  });
  after(async () => {
    await browser.close();
    await server.close();
    for (const dir of Object.values(copies)) fs.rmSync(dir, { recursive: true, force: true });
  });

  for (const how of ["http", "file"]) {
    it(`over ${how}: asks, runs with music and frames, ends; nothing on the console`, { timeout: 20000 }, async () => {
      const { page, messages } = await s.openPage(browser);
      await page.goto(url(how, "site"));
      await s.waitForState(page, "question");
      await page.getByRole("button", { name: "No", exact: true }).click();
      await s.waitForState(page, "running");
      await page.waitForFunction(() => tindrova.figures.presents > 10 && document.getElementById("music").currentTime > 0.1);
      await page.keyboard.press("Escape");
      await s.waitForState(page, "ended");
      assert.deepEqual(s.complaints(messages), []);
      await page.close();
    });

    for (const [variant, words] of [["missing", kMissing], ["broken", kBroken]]) {
      it(`over ${how}, a ${variant} tune: the error box, nothing runs`, { timeout: 20000 }, async () => {
        const { page, messages } = await s.openPage(browser);
        await page.goto(url(how, variant));
        await s.waitForState(page, "error");
        await page.waitForTimeout(300);
        const shown = await page.evaluate(() => ({
          title: document.getElementById("error-title").textContent,
          words: document.getElementById("error-text").textContent,
          question: !document.getElementById("question").hidden,
          stage: !document.getElementById("stage").hidden,
          state: document.body.dataset.state,
          focused: document.activeElement.textContent,
        }));
        assert.equal(shown.title, "tindrova");
        if (typeof words === "string") assert.equal(shown.words, words); else assert.match(shown.words, words);
        assert.deepEqual({ question: shown.question, stage: shown.stage, state: shown.state, focused: shown.focused },
                         { question: false, stage: false, state: "error", focused: "OK" });
        // the one message of this path, and the browser's own line for the file it could not load
        const own = `error: tindrova: ${shown.words}`;
        const fileItself = (m) => variant === "missing" && /tindrova\.mp3|Failed to load resource/.test(m);
        assert.deepEqual(s.complaints(messages).filter((m) => m !== own && !fileItself(m)), []);
        assert.ok(messages.includes(own), `"${own}" on the console`);
        // OK (Return here, Escape over HTTP) takes the box away and leaves the words on the page
        await page.keyboard.press(how === "file" ? "Enter" : "Escape");
        assert.deepEqual(await page.evaluate(() => [document.getElementById("error").hidden, document.getElementById("note").textContent]),
                         [true, shown.words]);
        await page.close();
      });
    }
  }
});
