const s = require("./tests/support");
(async () => {
  const name = process.argv[2];
  const [engine, server] = await Promise.all([s.engines[name].launch(), s.startServer()]);
  const page = await engine.newPage();
  try {
    await page.goto(`${server.base}/site/index.html?seed=3`);
    await new Promise((d) => setTimeout(d, 5000));
    const look = () => page.evaluate(() => JSON.stringify({ state: document.body.dataset.state, note: document.getElementById("note").textContent,
      err: document.getElementById("error-text").textContent, load: document.body.innerText.slice(0, 300), fs: document.fullscreenElement && document.fullscreenElement.id,
      paused: document.getElementById("music").paused, t: document.getElementById("music").currentTime, presents: window.tindrova && tindrova.figures.presents, rs: document.getElementById("music").readyState, ns: document.getElementById("music").networkState, me: String(document.getElementById("music").error && document.getElementById("music").error.message), mp3: document.getElementById("music").canPlayType("audio/mpeg") }));
    console.log(await look());
    await page.evaluate(() => { window.evlog = []; const m = document.getElementById("music"); for (const e of ["play","playing","pause","ended","error","waiting","stalled","emptied","abort","suspend"]) m.addEventListener(e, () => evlog.push(e + "@" + m.currentTime.toFixed(2))); document.addEventListener("fullscreenchange", () => evlog.push("fs:" + !!document.fullscreenElement)); document.addEventListener("fullscreenerror", () => evlog.push("fserror")); });
    if (process.argv[3]) { await page.click('button[data-answer="yes"]'); await new Promise((d) => setTimeout(d, 3000)); console.log(await look()); console.log(await page.evaluate(() => evlog.join(" "))); }
    console.log(page.complaints());
  } finally { await page.close(); await engine.close(); await server.close(); }
})().catch((e) => { console.error(e); process.exit(1); });
