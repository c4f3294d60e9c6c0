// Opening the page: over HTTP and straight from the disk (file://) it asks, runs and shows frames
// with a clean console; a missing or broken tune is reported in the desktop box's words and
// nothing runs; in each engine. Run by web/test.sh.
"use strict";

const { describe, it, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { pathToFileURL } = require("node:url");
const s = require("./support");

const kMissing = "tindrova.mp3: not found in the page's folder (No such file or directory)";
const kUnread = "tindrova.mp3: empty or not in the page's folder (no byte of it could be read)";
const kBroken = "tindrova.mp3: no MPEG audio found (the browser cannot decode it)";
const kEmpty = "tindrova.mp3: no MPEG audio found (no data after the tags)";

describe("the site", () => {
  it("holds the page, its style, the script with its module (beside it and inside it), the tune and the icon; script + module <= 150 KB", () => {
    const names = fs.readdirSync(s.siteDir).sort();
    assert.deepEqual(names, ["index.html", "page.css", "page.js", "tindrova-file.js", "tindrova.js", "tindrova.mp3",
                             "tindrova.png", "tindrova.wasm"]);
    const bytes = ["page.js", "tindrova-file.js"].reduce((sum, n) => sum + fs.statSync(`${s.siteDir}/${n}`).size, 0);
    assert.ok(bytes <= 150 * 1024, `${bytes} bytes of script`);
  });
});

s.eachEngine((name, env) => {
  describe("opening the page", () => {
    const copies = {};
    // The page of `variant` over HTTP or from a copy of the site on the disk.
    const url = (how, variant) => (how === "http"
      ? `${env.server.base}/${variant}/index.html`
      : pathToFileURL(`${copies[variant] || (copies[variant] = s.siteCopy(variant))}/index.html`).href);

    after(() => {
      for (const dir of Object.values(copies)) fs.rmSync(dir, { recursive: true, force: true });
    });

    for (const how of ["http", "file"]) {
      it(`over ${how}: asks, runs with music and frames, ends; nothing on the console`, { timeout: 30000 }, () => s.withPage(env, async (page) => {
        await page.goto(url(how, "site"));
        await page.waitFor(() => document.body.dataset.state === "question");
        await page.click('button[data-answer="no"]');
        await page.waitFor(() => document.body.dataset.state === "running");
        await page.waitFor(() => tindrova.figures.presents > 10 && document.getElementById("music").currentTime > 0.1);
        await page.press("Escape");
        await page.waitFor(() => document.body.dataset.state === "ended");
        s.assertQuiet(page);
      }));

      // from the disk the element says the same for an empty file as for a missing one, and the
      // page may read nothing else there: both get words that name both
      for (const [variant, words] of [["missing", how === "http" ? kMissing : kUnread], ["broken", kBroken],
                                      ["empty", how === "http" ? kEmpty : kUnread]]) {
        // from the disk some engines' elements tell these files apart by nothing
        const told = how === "file" && variant !== "broken" ? s.needs(name, variant === "empty" ? "diskEmpty" : "diskMissing")
                                                            : { runs: true, title: "" };
        if (!told.runs) continue;
        it(`over ${how}, a ${variant} tune: the error box, nothing runs${told.title}`, { timeout: 30000 }, () => s.withPage(env, async (page) => {
          await page.goto(url(how, variant));
          await page.waitFor(() => document.body.dataset.state === "error");
          await s.sleep(300);
          const shown = await page.evaluate(() => ({
            title: document.getElementById("error-title").textContent,
            words: document.getElementById("error-text").textContent,
            question: !document.getElementById("question").hidden,
            stage: !document.getElementById("stage").hidden,
            state: document.body.dataset.state,
            focused: document.activeElement.textContent,
          }));
          assert.equal(shown.title, "tindrova");
          assert.equal(shown.words, words);
          assert.deepEqual({ question: shown.question, stage: shown.stage, state: shown.state, focused: shown.focused },
                           { question: false, stage: false, state: "error", focused: "OK" });
          // the one message of this path, and the browser's own line for the file it could not load
          const own = `error: tindrova: ${shown.words}`;
          const fileItself = (m) => variant !== "broken" && /tindrova\.mp3|Failed to load resource/.test(m);
          s.assertQuiet(page, (m) => m === own || fileItself(m));
          const heard = page.complaints();
          if (heard !== null) assert.ok(heard.includes(own), `"${own}" on the console`);
          // OK (Return here, Escape over HTTP) takes the box away and leaves the words on the page
          await page.press(how === "file" ? "Enter" : "Escape");
          assert.deepEqual(await page.evaluate(() => [document.getElementById("error").hidden, document.getElementById("note").textContent]),
                           [true, shown.words]);
        }));
      }
    }
  });

  // The tune's server misbehaving: the title and the loading line show at once, then the
  // question (a slow tune arrives whole) or the error with a retry (nothing arrives for 10 s).
  describe("loading you can see", () => {
    const kStalled = "tindrova.mp3: nothing arrived for 10 s";
    // [variant, how it is served, what follows the loading line]
    for (const [variant, how, next] of [["stalled", "never answers", kStalled],
                                        ["headers", "sends the headers, then nothing", kStalled],
                                        ["slow", "sends the tune at half its bitrate", "question"]]) {
      it(`a server that ${how}: the loading line at once, then ${next === "question" ? "the question" : "the error with Retry"}`,
         { timeout: 40000 }, () => s.withPage(env, async (page) => {
        await page.goto(`${env.server.base}/${variant}/index.html`, { early: true });
        const first = await page.evaluate(() => ({
          title: document.querySelector("#loading h1").textContent,
          visible: !document.getElementById("loading").hidden && document.getElementById("loading").getBoundingClientRect().height > 0,
          progress: document.querySelector("#loading progress") !== null,
          state: document.body.dataset.state,
        }));
        assert.deepEqual(first, { title: "Tindrova av Quop", visible: true, progress: true, state: "" });
        if (next === "question") {
          // bytes arrive and are counted before the end
          await page.waitFor(() => /^[1-9]\d* KB of 16 KB$/.test(document.getElementById("tune-bytes").textContent) &&
                                   document.getElementById("tune-progress").value < 16508, null, 10000);
          await page.waitFor(() => document.body.dataset.state === "question", null, 20000);
          assert.equal(await page.evaluate(() => document.getElementById("loading").hidden), true);
          await page.click('button[data-answer="no"]');
          await page.waitFor(() => !document.getElementById("music").paused && tindrova.figures.presents > 0);
          s.assertQuiet(page);
        } else {
          await page.waitFor(() => document.body.dataset.state === "error", null, 25000);
          const shown = await page.evaluate(() => ({ words: document.getElementById("error-text").textContent,
                                                     retry: !document.getElementById("retry").hidden,
                                                     focused: document.activeElement.textContent }));
          assert.deepEqual(shown, { words: next, retry: true, focused: "Retry" });
          // Retry loads the page again: the loading line is back
          await page.press("Enter");
          await page.waitFor(() => !document.getElementById("loading").hidden && document.body.dataset.state === "");
        }
      }));
    }
  });

  // A host's Content-Security-Policy: 'self' with 'wasm-unsafe-eval' is all the page needs
  // (styled, running, nothing on the console); without 'wasm-unsafe-eval' the box says what the
  // host must add.
  describe("a strict Content-Security-Policy", () => {
    // [variant, what the console may hold besides nothing: the browser's refusal of blob: media]
    for (const [variant, allowed] of [["csp", null], ["cspnoblob", /^(error|warning|pageerror): .*(blob:.*media-src|media-src.*blob:)/]]) {
      it(`${s.policies[variant]}: styled, runs with its music${allowed ? " (read from the server), the browser's refusal of blob: on the console" : ", nothing on the console"}`,
         { timeout: 30000 }, () => s.withPage(env, async (page) => {
        await page.goto(`${env.server.base}/${variant}/index.html`);
        await page.waitFor(() => document.body.dataset.state === "question", null, 20000);
        assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("question")).position), "fixed");
        await page.click('button[data-answer="no"]');
        await page.waitFor(() => tindrova.figures.presents > 10 && !document.getElementById("music").paused);
        s.assertQuiet(page, (m) => allowed && allowed.test(m));
      }));
    }

    it(`${s.policies.cspstrict}: the error box names 'wasm-unsafe-eval'`, { timeout: 30000 }, () => s.withPage(env, async (page) => {
      await page.goto(`${env.server.base}/cspstrict/index.html`);
      await page.waitFor(() => document.body.dataset.state === "error", null, 20000);
      const shown = await page.evaluate(() => document.getElementById("error-text").textContent + " " + document.getElementById("error-hint").textContent);
      assert.match(shown, /Content-Security-Policy.*'wasm-unsafe-eval'/);
      const heard = page.complaints();
      if (heard !== null) assert.ok(heard.some((m) => m.startsWith("error: tindrova: tindrova.js: the page's Content-Security-Policy")), heard.join("\n"));
    }));
  });
});
