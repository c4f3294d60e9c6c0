// The web edition's page: the question, the canvas and its scaling, the tick loop on the
// animation frames, the music in an <audio> element, the keys, the music watch and the error box.
// Loaded by index.html before the WebAssembly module (tindrova.js), whose exported functions
// (web/shell.cpp) draw the frames; this file draws nothing itself.
"use strict";

(function () {
  const kWidth = 800, kHeight = 600;
  const kMusicFile = "tindrova.mp3";
  const kWatchMs = 100;       // how often the music's end is looked for, as on the desktop
  const kStopSliceMs = 50;    // the ?stop hook draws in slices this long, so the page stays live

  const body = document.body;
  const stage = document.getElementById("stage");
  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d", { alpha: false });
  const question = document.getElementById("question");
  const errorBox = document.getElementById("error");
  const errorText = document.getElementById("error-text");
  const note = document.getElementById("note");
  const music = document.getElementById("music");

  // What the page is doing: "" while it loads, then question, running, ended, cancelled, error
  // or stopped; mirrored in document.body.dataset.state for scripts.
  let state = "";
  // The URL's parameters, checked before anything starts; `bad` holds the words for a wrong one.
  const options = readOptions(new URLSearchParams(location.search));
  // Set when both the module and the music are ready; the question waits for both.
  let moduleReady = false, musicReady = false;
  // True from the page's own request to leave full-screen (Alt+Enter, F11, the end) until the
  // change arrives: any other way out is the browser's Escape, which ends the demo.
  let leavingOnPurpose = false;
  // The running demo's timers: the music watch and the next animation frame.
  let watchTimer = 0, animationFrame = 0;
  // Without sound (the browser would not start it): when the music would end, on the page's clock.
  let silentEndMs = 0;
  // Figures for scripts and the benchmarks: when the answer came and when the first frame showed
  // (performance.now(), ms), and how many times a frame was put on the canvas.
  const figures = { answeredAt: 0, firstFrameAt: 0, presents: 0 };

  function setState(next) {
    state = next;
    body.dataset.state = next;
  }

  // ?seed=S (0..2^32-1), ?stop=K (frames, 1 and up), ?scale=N (1..8), each in the words the
  // desktop program uses for a bad option.
  function readOptions(params) {
    const o = { hasSeed: false, seed: 0, stop: 0, scale: 1, bad: "" };
    const whole = (name, lo, hi) => {
      const text = params.get(name);
      if (text === null) return null;
      if (/^-?[0-9]+$/.test(text)) {
        const value = Number(text);
        if (Number.isSafeInteger(value) && value >= lo && value <= hi) return value;
      }
      if (!o.bad) o.bad = `${name} wants a whole number from ${lo} to ${hi}, not '${text}'`;
      return null;
    };
    const seed = whole("seed", 0, 4294967295);
    if (seed !== null) { o.hasSeed = true; o.seed = seed; }
    o.stop = whole("stop", 1, Number.MAX_SAFE_INTEGER) || 0;
    o.scale = whole("scale", 1, 8) || 1;
    return o;
  }

  // The error box: the desktop's words under its title, nothing runs. The same line goes to the
  // console, as the desktop program writes it on stderr.
  function fail(words) {
    if (state === "error") return;
    stopRunning();
    question.hidden = true;
    stage.hidden = true;
    errorText.textContent = words;
    errorBox.hidden = false;
    errorBox.querySelector("button").focus();
    setState("error");
    console.error("tindrova: " + words);
  }

  // The music is judged before the question, as the desktop player opens it while its form
  // loads: a file that cannot be played is reported and the demo does not start.
  function judgeMusic() {
    let bytesArrived = false;
    music.addEventListener("progress", () => { bytesArrived = true; });
    music.addEventListener("canplaythrough", () => {
      if (musicReady) return;
      musicReady = true;
      ask();
    });
    music.addEventListener("error", () => {
      // once playing, what was decoded up to the error is the music: it has ended
      if (state === "running") { finish(); return; }
      if (state === "" || state === "question") explainMusicError(bytesArrived).then(fail);
    });
    music.preload = "auto";
    music.src = kMusicFile;
  }

  // The desktop player's words for a file that will not play: not found, or no MPEG audio in
  // it. Bytes that arrived mean the file is there; over HTTP the server is asked; from the disk
  // the element's own "cannot load" words mean there was nothing to read.
  async function explainMusicError(bytesArrived) {
    const detail = music.error && music.error.message ? music.error.message : "the browser cannot decode it";
    const broken = `${kMusicFile}: no MPEG audio found (${detail})`;
    const missing = `${kMusicFile}: not found in the page's folder (No such file or directory)`;
    if (bytesArrived) return broken;
    if (location.protocol === "http:" || location.protocol === "https:") {
      try {
        const answer = await fetch(kMusicFile, { method: "HEAD", cache: "no-store" });
        if (answer.ok) return broken;
        if (answer.status === 404 || answer.status === 410) return missing;
        return `${kMusicFile}: the server answered ${answer.status} ${answer.statusText}`.trim();
      } catch (e) {
        return `${kMusicFile}: cannot be read (${e.message})`;
      }
    }
    return /^MEDIA_ELEMENT_ERROR/.test(detail) ? missing : broken;
  }

  // The question, once the module and the music are both ready (or a bad parameter is known).
  function ask() {
    if (state !== "") return;
    if (options.bad) { fail(options.bad + " (see the page's parameters in the README)"); return; }
    if (!moduleReady || !musicReady) return;
    question.hidden = false;
    setState("question");
    question.querySelector("button").focus();
  }

  function answer(choice) {
    if (state !== "question") return;
    figures.answeredAt = performance.now();
    question.hidden = true;
    if (choice === "cancel") {
      note.textContent = "The demo was cancelled. Reload the page to be asked again.";
      note.hidden = false;
      setState("cancelled");
      return;
    }
    stage.hidden = false;
    if (choice === "yes") enterFullscreen();
    layout();
    if (!Module._TindrovaStart(options.hasSeed ? 1 : 0, options.seed >>> 0)) {
      fail("cannot create the 800x600 back surface");
      return;
    }
    if (options.stop) runToStop(); else run();
  }

  // The demo: the tune from its start, the grid's tick 0 now, frames on the animation frames.
  function run() {
    setState("running");
    music.currentTime = 0;
    const playing = music.play();
    Module._TindrovaStartGrid(performance.now());
    animationFrame = requestAnimationFrame(onAnimationFrame);
    watchTimer = setInterval(watch, kWatchMs);
    if (playing) {
      playing.catch((e) => {
        if (state !== "running") return;
        // as the desktop does without a sound device: the music's time passes in silence
        silentEndMs = performance.now() + music.duration * 1000;
        console.warn(`tindrova: the browser did not start the sound (${e.message}); playing silently`);
      });
    }
  }

  // Every tick due since the last animation frame is drawn, back to back; the last is shown.
  function onAnimationFrame() {
    animationFrame = 0;
    if (state !== "running") return;
    if (Module._TindrovaDrawDueTicks(performance.now()) > 0) present();
    animationFrame = requestAnimationFrame(onAnimationFrame);
  }

  // Every 100 ms: has the music ended? In a hidden tab (no animation frames) the due ticks are
  // drawn here instead, with nothing shown, so the picture keeps pace with the music and the
  // tab comes back to the right frame without a burst.
  function watch() {
    if (state !== "running") return;
    if (music.ended || (silentEndMs && performance.now() >= silentEndMs)) { finish(); return; }
    if (document.hidden) Module._TindrovaDrawDueTicks(performance.now());
  }

  // The ?stop=K hook: frames 1..K with no pacing and no sound, frame K left on the canvas.
  function runToStop() {
    let left = options.stop;
    const slice = () => {
      if (state !== "running") return;
      const start = performance.now();
      while (left > 0 && performance.now() - start < kStopSliceMs) {
        const count = Math.min(left, 32);
        Module._TindrovaDrawFrames(count);
        left -= count;
      }
      if (left > 0) { setTimeout(slice, 0); return; }
      present();
      setState("stopped");
    };
    setState("running");
    slice();
  }

  // Puts the last drawn frame on the canvas. The picture stays at one place in the module's
  // memory, which never grows, so one ImageData over it serves every frame.
  let picture = null;
  function present() {
    const at = Module._TindrovaPicture();
    if (!at) return;  // a frame that cannot be locked is skipped
    if (!picture || picture.data.byteOffset !== at || picture.data.buffer !== Module.HEAPU8.buffer) {
      picture = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, at, kWidth * kHeight * 4), kWidth, kHeight);
    }
    context.putImageData(picture, 0, 0);
    if (!figures.presents++) figures.firstFrameAt = performance.now();
  }

  function stopRunning() {
    if (watchTimer) clearInterval(watchTimer);
    if (animationFrame) cancelAnimationFrame(animationFrame);
    watchTimer = animationFrame = 0;
    music.pause();
  }

  // The end: the music's end, Escape, or the browser leaving full-screen by its own Escape.
  function finish() {
    if (state !== "running") return;
    stopRunning();
    setState("ended");
    if (document.fullscreenElement) leaveFullscreen();
    stage.hidden = true;
    note.textContent = "The demo has ended. Reload the page to see it again.";
    note.hidden = false;
    Module._TindrovaEnd();
  }

  function enterFullscreen() {
    if (!stage.requestFullscreen) return;
    stage.requestFullscreen({ navigationUI: "hide" }).then(() => {
      // Escape then reaches the page (a long press still leaves full-screen)
      if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock(["Escape"]).catch(() => {});
    }, () => {
      // refused (an embedding frame, a browser setting): the picture stays in the page
    });
  }

  function leaveFullscreen() {
    leavingOnPurpose = true;
    if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
    document.exitFullscreen().catch(() => { leavingOnPurpose = false; });
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) leaveFullscreen(); else enterFullscreen();
  }

  // The picture's place: full-screen, the largest 4:3 area with black around it; in the page,
  // 800 x 600 times ?scale (the largest whole factor up to it that fits), shrunk to fit a smaller
  // view. Whole factors of device pixels are drawn as exact blocks, others smoothly.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === stage;
    const viewW = full ? stage.clientWidth : document.documentElement.clientWidth;
    const viewH = full ? stage.clientHeight : document.documentElement.clientHeight;
    let w, h;
    if (full) {
      // as the desktop places its picture: the full width or the full height, the other side
      // cut to 4:3 and rounded down
      w = Math.round(viewW * ratio);
      h = Math.round(viewH * ratio);
      if (w * kHeight <= h * kWidth) h = Math.floor(w * kHeight / kWidth);
      else w = Math.floor(h * kWidth / kHeight);
    } else {
      let factor = options.scale;
      while (factor > 1 && (kWidth * factor > viewW || kHeight * factor > viewH)) --factor;
      w = kWidth * factor * ratio;
      h = kHeight * factor * ratio;
      if (kWidth * factor > viewW || kHeight * factor > viewH) {
        const shrink = Math.min(viewW / kWidth, viewH / kHeight);
        w = Math.floor(kWidth * shrink * ratio);
        h = Math.floor(kHeight * shrink * ratio);
      }
    }
    const whole = w % kWidth === 0 && h % kHeight === 0 && w / kWidth === h / kHeight;
    canvas.style.width = w / ratio + "px";
    canvas.style.height = h / ratio + "px";
    canvas.style.imageRendering = whole ? "pixelated" : "auto";
  }

  // Tab and Shift+Tab go round the box's buttons, as in a desktop box.
  function keepFocusIn(box, e) {
    const buttons = [...box.querySelectorAll("button")];
    const at = buttons.indexOf(document.activeElement);
    const next = at < 0 ? 0 : (at + (e.shiftKey ? buttons.length - 1 : 1)) % buttons.length;
    e.preventDefault();
    buttons[next].focus();
  }

  document.addEventListener("keydown", (e) => {
    if (e.key === "Tab" && !question.hidden) { keepFocusIn(question, e); return; }
    if (!errorBox.hidden) {
      if (e.key === "Tab") keepFocusIn(errorBox, e);
      else if (e.key === "Escape") { e.preventDefault(); dismissError(); }
      return;
    }
    if (state === "question") {
      if (e.key === "Escape") { e.preventDefault(); answer("cancel"); }
      // Return on a button presses that button; anywhere else it answers Yes
      else if (e.key === "Enter" && !(e.target instanceof HTMLButtonElement)) { e.preventDefault(); answer("yes"); }
    } else if (state === "running") {
      if (e.key === "Escape") { e.preventDefault(); finish(); }
      else if ((e.key === "Enter" && e.altKey) || e.key === "F11") { e.preventDefault(); toggleFullscreen(); }
    }
  });
  for (const button of question.querySelectorAll("button")) {
    button.addEventListener("click", () => answer(button.dataset.answer));
  }
  // OK (Return or Escape) takes the error box away and leaves its words on the page.
  function dismissError() {
    errorBox.hidden = true;
    note.textContent = errorText.textContent;
    note.hidden = false;
  }
  errorBox.querySelector("button").addEventListener("click", dismissError);
  document.addEventListener("fullscreenchange", () => {
    layout();
    if (document.fullscreenElement) return;
    // the browser's own way out of full-screen (its Escape) ends the demo, as Escape does
    if (leavingOnPurpose) leavingOnPurpose = false;
    else if (state === "running") finish();
  });
  window.addEventListener("resize", layout);
  window.addEventListener("pagehide", () => { if (state === "running") finish(); });

  // The module (tindrova.js) reads this object when it loads and calls back once it can run.
  window.Module = {
    onRuntimeInitialized() { moduleReady = true; ask(); },
    onAbort(what) { fail("the WebAssembly module stopped: " + what); },
  };
  // For scripts: the timing figures and the frame number (read-only; the page does not use it).
  window.tindrova = {
    figures,
    frameCount: () => (moduleReady ? Module._TindrovaFrameCount() : 0),
  };

  if (options.bad) ask(); else judgeMusic();
})();
