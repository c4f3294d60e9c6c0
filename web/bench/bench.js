// The web edition's benchmarks, printed as one table of figures and ratios measured in this run:
// RenderFrame in WebAssembly in Chromium against the native core (the same frames, rounds
// interleaved), the time from the answer to the first frame on the canvas, and the CPU the
// running page costs Chromium against the native demo's own --stats figure.
// Run by web/bench/run.sh, which builds what it needs and passes the paths.
"use strict";

const { spawnSync, execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const s = require("../tests/support");

const kFrames = Number(process.env.BENCH_FRAMES || 3000);   // frames 1..N of seed 99 per round
const kRounds = Number(process.env.BENCH_ROUNDS || 7);
const kStarts = Number(process.env.BENCH_STARTS || 10);     // page loads per answer
const kCpuSeconds = Number(process.env.BENCH_CPU_SECONDS || 20);
const framesNative = process.env.FRAMES_NATIVE;
const demoNative = process.env.TINDROVA_NATIVE;

const median = (xs) => { const v = [...xs].sort((a, b) => a - b); return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2; };
const rows = [];
const row = (figure, value, unit, ratio = "", goal = "", met = "") => rows.push([figure, value, unit, ratio, goal, met]);
const progress = (text) => process.stderr.write(text);

// CPU seconds (user + system) of a process and everything below it, from /proc.
function treeCpuSeconds(rootPid) {
  const parents = new Map(), cpu = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(name), Number(fields[1]));
      cpu.set(Number(name), Number(fields[11]) + Number(fields[12]));
    } catch { /* gone meanwhile */ }
  }
  let ticks = 0;
  for (const [pid, t] of cpu) {
    for (let p = pid; p > 1; p = parents.get(p) || 0) if (p === rootPid) { ticks += t; break; }
  }
  return ticks / Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));
}

// The browser's own process: the Chromium whose command line names this profile.
function browserPid(profileHint) {
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${name}/cmdline`, "utf8");
      if (cmd.includes(profileHint) && !cmd.includes("--type=")) return Number(name);
    } catch { /* gone meanwhile */ }
  }
  return 0;
}

async function openQuestion(browser, server, query = "") {
  const opened = await s.openPage(browser);
  await opened.page.goto(`${server.base}/site/index.html${query}`);
  await s.waitForState(opened.page, "question");
  return opened;
}

async function frameCost(browser, server) {
  const { page } = await openQuestion(browser, server);
  const wasm = [], native = [];
  // round 0 warms up (the browser compiles the module's hot code again once it has run)
  for (let r = -1; r < kRounds; ++r) {
    progress(".");
    const out = spawnSync(framesNative, [String(kFrames), "99", "1"], { encoding: "utf8" });
    if (out.status !== 0) throw new Error(`${framesNative}: ${out.stderr}`);
    const n = Number(out.stdout.trim());
    const w = await page.evaluate((frames) => {
      Module._TindrovaStart(1, 99);
      const t0 = performance.now();
      Module._TindrovaDrawFrames(frames);
      const us = (performance.now() - t0) * 1000 / frames;
      Module._TindrovaEnd();
      return us;
    }, kFrames);
    if (r >= 0) { native.push(n); wasm.push(w); }
  }
  await page.close();
  const n = median(native), w = median(wasm);
  row(`**1. RenderFrame, frames 1..${kFrames} of seed 99, median of ${kRounds} interleaved rounds**`, "", "");
  row("native core (web/bench/frames_native, -O3)", n.toFixed(1), "us/frame", "", "", "");
  row("WebAssembly in Chromium (the site's tindrova.js)", w.toFixed(1), "us/frame", `${(w / n).toFixed(2)} x native`, "<= 1.5 x", w / n <= 1.5 ? "yes" : "no");
  row("... rounds, native", native.map((x) => x.toFixed(0)).join(" "), "us/frame");
  row("... rounds, WebAssembly", wasm.map((x) => x.toFixed(0)).join(" "), "us/frame");
}

async function firstFrame(browser, server) {
  row(`**2. Answer to first frame on the canvas (music loaded before the question), ${kStarts} page loads each**`, "", "");
  for (const button of ["No", "Yes"]) {
    const times = [];
    for (let i = 0; i < kStarts; ++i) {
      progress(".");
      const { page } = await openQuestion(browser, server);
      await page.getByRole("button", { name: button, exact: true }).click();
      await page.waitForFunction(() => tindrova.figures.presents > 0);
      times.push(await page.evaluate(() => tindrova.figures.firstFrameAt - tindrova.figures.answeredAt));
      await page.close();
    }
    const m = median(times);
    row(`answer ${button}: median`, m.toFixed(1), "ms", `max ${Math.max(...times).toFixed(1)} ms`, "<= 100 ms", m <= 100 ? "yes" : "no");
  }
}

async function pageCpu(browser, server, profileHint) {
  row(`**3. CPU while running, ${kCpuSeconds} s from 2 s in**`, "", "");
  const pid = browserPid(profileHint);
  if (!pid) { row("Chromium's processes", "skipped", "", "browser process not found"); return; }
  const { page } = await openQuestion(browser, server, "?seed=99");
  const idle0 = treeCpuSeconds(pid);
  await page.waitForTimeout(kCpuSeconds * 1000 / 4);
  const idle = (treeCpuSeconds(pid) - idle0) / (kCpuSeconds / 4);
  await page.getByRole("button", { name: "No", exact: true }).click();
  await page.waitForTimeout(2000);
  const c0 = treeCpuSeconds(pid), t0 = Date.now();
  await page.waitForTimeout(kCpuSeconds * 1000);
  const running = (treeCpuSeconds(pid) - c0) / ((Date.now() - t0) / 1000);
  const frames = await page.evaluate(() => tindrova.frameCount() - 1);
  await page.close();
  row("Chromium, all its processes, the page at the question", (idle * 100).toFixed(1), "% of a core");
  row("Chromium, all its processes, the demo running", (running * 100).toFixed(1), "% of a core", `${frames} frames drawn by then`);
  progress(" (native demo under Xvfb)");
  const measure = spawnSync(path.join(s.repo, "scripts", "measure-demo.sh"), [String(kCpuSeconds + 2), demoNative],
                            { encoding: "utf8", cwd: s.repo });
  const m = /cpu ([\d.]+) % of one core/.exec(measure.stdout || "");
  if (!m) { row("native demo (scripts/measure-demo.sh)", "skipped", "", (measure.stderr || "").trim().split("\n").pop()); return; }
  const native = Number(m[1]);
  row("native demo, --window --stats under Xvfb (its own figure)", native.toFixed(1), "% of a core",
      `page ${(running * 100 / native).toFixed(1)} x native`);
}

(async () => {
  const stamp = new Date().toISOString().replace("T", " ").slice(0, 16);
  const load = fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  const browser = await s.launchBrowser(), server = await s.startServer();
  const profileHint = browser.profile;
  try {
    progress("web benchmarks ");
    await frameCost(browser, server);
    await firstFrame(browser, server);
    await pageCpu(browser, server, profileHint);
  } finally {
    progress("\n");
    await browser.close();
    await server.close();
  }
  const chromium = spawnSync(process.env.CHROMIUM || "/usr/bin/chromium", ["--version"], { encoding: "utf8" }).stdout.trim();
  console.log(`web edition benchmarks, ${stamp} UTC, ${chromium}, load average at start ${load}\n`);
  console.log("| figure | value | unit | ratio / note | goal | met |");
  console.log("|---|---:|---|---|---|---|");
  for (const r of rows) console.log(`| ${r.join(" | ")} |`);
})().catch((e) => { console.error(e); process.exit(1); });
