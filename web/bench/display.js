// The running page's own costs, printed as a table: the CPU Chromium spends on the page at
// 800 x 600 (answered No) and full-screen at 1920 x 1080 (answered Yes), and the picture - music
// offset over the whole tune, with and without a 4x slower CPU (CDP's throttling).
// Run by web/bench/run.sh after bench.js (or alone: node bench/display.js, with TINDROVA_SITE set).
"use strict";

const fs = require("node:fs");
const { execFileSync } = require("node:child_process");
const s = require("../tests/support");

const kCpuSeconds = Number(process.env.BENCH_CPU_SECONDS || 20);
const kSyncSeconds = Number(process.env.BENCH_SYNC_SECONDS || 0);  // 0: the whole tune
const only = process.env.BENCH_ONLY || "cpu,sync";
const progress = (text) => process.stderr.write(text);
const rows = [];
const row = (...cells) => rows.push(cells);

// CPU seconds (user + system) of the process `rootPid` and every process below it, from /proc.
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

function browserPid(profile) {
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmd = fs.readFileSync(`/proc/${name}/cmdline`, "utf8");
      if (cmd.includes(profile) && !cmd.includes("--type=")) return Number(name);
    } catch { /* gone meanwhile */ }
  }
  return 0;
}

async function startPage(browser, server, viewport, button, query = "?seed=99") {
  const { page } = await s.openPage(browser);
  await page.setViewportSize(viewport);
  await page.goto(`${server.base}/site/index.html${query}`);
  await s.waitForState(page, "question", 60000);
  await page.getByRole("button", { name: button, exact: true }).click();
  await s.waitForState(page, "running");
  if (button === "Yes") await page.waitForFunction(() => document.fullscreenElement !== null);
  return page;
}

async function cpu(browser, server) {
  const pid = browserPid(browser.profile);
  for (const [label, viewport, button] of [["800 x 600, No", { width: 800, height: 600 }, "No"],
                                            ["1920 x 1080, Yes (full-screen)", { width: 1920, height: 1080 }, "Yes"]]) {
    progress(".");
    const page = await startPage(browser, server, viewport, button);
    await page.waitForTimeout(2000);
    const c0 = treeCpuSeconds(pid), t0 = Date.now(), f0 = await page.evaluate(() => tindrova.frameCount());
    await page.waitForTimeout(kCpuSeconds * 1000);
    const used = (treeCpuSeconds(pid) - c0) / ((Date.now() - t0) / 1000);
    const frames = await page.evaluate(() => tindrova.frameCount()) - f0;
    const size = await page.evaluate(() => { const r = document.getElementById("screen").getBoundingClientRect();
      return `${Math.round(r.width)}x${Math.round(r.height)} ${getComputedStyle(document.getElementById("screen")).imageRendering}`; });
    await page.close();
    row(`CPU, ${label}`, (used * 100).toFixed(1), "% of a core", `picture ${size}, ${(frames / kCpuSeconds).toFixed(1)} frames/s`);
  }
}

// Samples (picture time - music time) on every animation frame while the tune plays: the picture's
// time is the ticks drawn over 60, the music's the element's currentTime.
async function sync(browser, server, throttle) {
  progress(throttle > 1 ? " (sync, 4x slower CPU)" : " (sync)");
  const { page } = await s.openPage(browser);
  const cdp = await browser.context.newCDPSession(page);
  await page.goto(`${server.base}/site/index.html?seed=99`);
  await s.waitForState(page, "question", 60000);
  if (throttle > 1) await cdp.send("Emulation.setCPUThrottlingRate", { rate: throttle });
  await page.evaluate((limit) => {
    const music = document.getElementById("music");
    window.offsets = [];
    const sample = () => {
      if (document.body.dataset.state !== "running") return;
      if (!music.paused && music.currentTime > 0) {
        window.offsets.push([music.currentTime, (tindrova.frameCount() - 1) / 60 - music.currentTime]);
      }
      if (!limit || music.currentTime < limit) requestAnimationFrame(sample);
    };
    document.querySelector('button[data-answer="no"]').addEventListener("click", () => requestAnimationFrame(sample));
  }, kSyncSeconds);
  await page.getByRole("button", { name: "No", exact: true }).click();
  const duration = await page.evaluate(() => document.getElementById("music").duration);
  const seconds = kSyncSeconds || duration;
  await page.waitForFunction((limit) => document.body.dataset.state !== "running" ||
                                        document.getElementById("music").currentTime >= limit,
                             seconds - 0.5, { timeout: (seconds + 60) * 1000, polling: 500 });
  const offsets = await page.evaluate(() => window.offsets);
  await page.close();
  const stats = (from, to) => {
    const v = offsets.filter(([t]) => t >= from && t < to).map(([, o]) => o * 1000);
    if (!v.length) return "no samples";
    v.sort((a, b) => a - b);
    return `median ${v[v.length >> 1].toFixed(1)} ms, range ${v[0].toFixed(1)}..${v[v.length - 1].toFixed(1)} ms (${v.length})`;
  };
  const label = throttle > 1 ? "4x slower CPU" : "full speed";
  row(`picture - music, first 2 s, ${label}`, stats(0, 2), "", "goal |offset| < 16.7 ms");
  row(`picture - music, first 5 s, ${label}`, stats(0, 5), "", "goal |offset| < 16.7 ms");
  row(`picture - music, last 5 s of ${seconds.toFixed(0)} s, ${label}`, stats(seconds - 5.5, seconds), "", "goal |offset| < 33.3 ms");
}

(async () => {
  const stamp = new Date().toISOString().replace("T", " ").slice(0, 16);
  const load = fs.readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  const browser = await s.launchBrowser(), server = await s.startServer();
  try {
    progress("web display benchmarks ");
    if (only.includes("cpu")) await cpu(browser, server);
    if (only.includes("sync")) { await sync(browser, server, 1); await sync(browser, server, 4); }
  } finally {
    progress("\n");
    await browser.close();
    await server.close();
  }
  console.log(`web page costs, ${stamp} UTC, load average at start ${load}\n`);
  console.log("| figure | value | unit | note |");
  console.log("|---|---|---|---|");
  for (const r of rows) console.log(`| ${r.join(" | ")} |`);
})().catch((e) => { console.error(e); process.exit(1); });
