// The web edition's page: the loading of the tune (fetched whole into memory) and of the module,
// the question, the canvas and its scaling, the tick loop on the animation frames, the music in
// an <audio> element, pause, mute, the keys and the control bar, the music watch and the error
// box. Loaded by index.html; it loads the WebAssembly module (tindrova.js), whose exported
// functions (web/shell.cpp) draw the frames; this file draws nothing itself.
"use strict";

(function () {
  const kWidth = 800, kHeight = 600;
  const kMusicFile = "tindrova.mp3";
  // Over HTTP the module comes as tindrova.wasm beside its script (what a strict
  // Content-Security-Policy allows); from the disk, where a page fetches nothing, inside the script.
  const kOverHttp = location.protocol === "http:" || location.protocol === "https:";
  const kModuleFile = kOverHttp ? "tindrova.js" : "tindrova-file.js";
  const kWatchMs = 100;       // how often the music's end is looked for, as on the desktop
  const kStopSliceMs = 50;    // the ?stop hook draws in slices this long, so the page stays live
  const kStallMs = 10000;     // a tune that sends nothing for this long is given up on
  const kModuleMs = 30000;    // the module is given up on when not running by then
  const kControlsMs = 3000;   // the control bar fades this long after the last tap
  const kSyncSlackMs = 6;     // the picture may be this far from the music before it is steered
  const kSyncStepMs = 3;      // and is steered by at most this much on each watch (3 % of its pace)
  const kStartWaitMs = 500;   // the grid waits at most this long for the music's clock to move

  const $ = (id) => document.getElementById(id);
  const body = document.body;
  const stage = $("stage"), canvas = $("screen");
  const context = canvas.getContext("2d", { alpha: false });
  const question = $("question"), errorBox = $("error"), errorText = $("error-text"), errorHint = $("error-hint");
  const note = $("note");
  const music = $("music");
  const loading = $("loading"), tuneProgress = $("tune-progress"), tuneBytes = $("tune-bytes"), moduleLine = $("module-line");
  const controls = $("controls"), soundButton = $("sound");

  // What the page is doing: "" while it loads, then question, running, ended, cancelled, error
  // or stopped; mirrored in document.body.dataset.state for scripts. Paused and muted are shown
  // as data-paused and data-muted ("true") beside it.
  let state = "";
  // The URL's parameters, checked before anything starts; `bad` holds the words for a wrong one.
  const options = readOptions(location.search);
  // Set when both the module and the music are ready; the question waits for both.
  let moduleReady = false, musicReady = false;
  // The running demo's timers: the music watch, the next animation frame, the control bar's fade.
  let watchTimer = 0, animationFrame = 0, controlsTimer = 0, moduleTimer = 0;
  // True once the grid's tick 0 is placed: when the music's clock first moves, or the sound is
  // refused; and where it is on the page's clock (ms), as the module holds it.
  let gridStarted = false, gridStartMs = 0;
  // While paused: when the pause began on the page's clock (0: not paused); true while resuming.
  let pausedAt = 0, resuming = false;
  // Without sound (the browser would not start it): true, and when the music would end on the
  // page's clock.
  let soundOff = false, silentEndMs = 0;
  // Figures for scripts and the benchmarks: when the answer came, when the music started and
  // when the first frame showed (performance.now(), ms), and how many frames went on the canvas.
  const figures = { answeredAt: 0, musicStartedAt: 0, firstFrameAt: 0, presents: 0, gridStartMs: 0 };
  // The user asked for less motion: the question says what the demo does and offers to start paused.
  const reducedMotion = window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

  function setState(next) {
    state = next;
    body.dataset.state = next;
  }

  // ?seed=S (0..2^32-1), ?stop=K (frames, 1 and up), ?scale=N (1..8), fit or integer, each in the
  // words the desktop program uses for a bad option. As on the desktop's command line a repeated
  // parameter's last value wins, and the first bad one is reported; the text is quoted as typed
  // ('+' stays '+').
  function readOptions(search) {
    const o = { hasSeed: false, seed: 0, stop: 0, scale: "fit", bad: "" };
    const decode = (t) => { try { return decodeURIComponent(t); } catch (e) { return t; } };
    const whole = (name, text, lo, hi, others = "") => {
      if (/^-?[0-9]+$/.test(text)) {
        const value = Number(text);
        if (Number.isSafeInteger(value) && value >= lo && value <= hi) return value;
      }
      if (!o.bad) o.bad = `${name} wants a whole number from ${lo} to ${hi}${others}, not '${text}'`;
      return null;
    };
    for (const pair of search.replace(/^\?/, "").split("&")) {
      if (!pair || o.bad) continue;
      const at = pair.indexOf("=");
      const name = decode(at < 0 ? pair : pair.slice(0, at)), text = at < 0 ? "" : decode(pair.slice(at + 1));
      if (name === "seed") {
        const seed = whole("seed", text, 0, 4294967295);
        if (seed !== null) { o.hasSeed = true; o.seed = seed; }
      } else if (name === "stop") {
        o.stop = whole("stop", text, 1, Number.MAX_SAFE_INTEGER) || 0;
      } else if (name === "scale") {
        o.scale = text === "fit" || text === "integer" ? text : whole("scale", text, 1, 8, ", fit or integer") || "fit";
      }
    }
    return o;
  }

  // The error box: the desktop's words under its title, nothing runs. The same line goes to the
  // console, as the desktop program writes it on stderr. `hint` says what the visitor can do;
  // `retry` offers to load the page again.
  function fail(words, { hint = "", retry = false } = {}) {
    if (state === "error") return;
    stopRunning();
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    loading.hidden = true;
    question.hidden = true;
    stage.hidden = true;
    errorText.textContent = words;
    errorHint.textContent = hint;
    errorHint.hidden = !hint;
    $("retry").hidden = !retry;
    errorBox.hidden = false;
    $(retry ? "retry" : "ok").focus();
    setState("error");
    console.error("tindrova: " + words);
  }

  // ---- loading ----

  const kiB = (n) => `${Math.round(n / 1024)} KB`;
  function showTuneProgress(got, total) {
    if (total > 0) {
      tuneProgress.max = total;
      tuneProgress.value = Math.min(got, total);
      tuneBytes.textContent = `${kiB(got)} of ${kiB(total)}`;
    } else {
      tuneBytes.textContent = kiB(got);
    }
  }

  const missingWords = `${kMusicFile}: not found in the page's folder (No such file or directory)`;
  const emptyWords = `${kMusicFile}: no MPEG audio found (no data after the tags)`;
  const brokenWords = `${kMusicFile}: no MPEG audio found (the browser cannot decode it)`;
  // from the disk the element reads a missing file and an empty one alike (no byte): both are named
  const unreadWords = `${kMusicFile}: empty or not in the page's folder (no byte of it could be read)`;
  const kRetryHint = "Check the connection and try again.";

  // Over HTTP the tune is fetched whole, with its progress shown, and played from memory, so it
  // never waits for the network once it has started. From the disk (file://, where a page may
  // not fetch) the element reads the file itself.
  function loadTune() {
    if (!kOverHttp) { loadTuneFromDisk(); return; }
    const request = new XMLHttpRequest();
    let timer = 0;
    const arm = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        request.abort();
        fail(`${kMusicFile}: nothing arrived for ${kStallMs / 1000} s`, { hint: kRetryHint, retry: true });
      }, kStallMs);
    };
    request.open("GET", kMusicFile);
    request.responseType = "blob";
    request.onprogress = (e) => {
      arm();
      showTuneProgress(e.loaded, e.lengthComputable ? e.total : 0);
    };
    request.onload = () => {
      clearTimeout(timer);
      if (request.status === 404 || request.status === 410) { fail(missingWords); return; }
      if (request.status !== 200) {
        fail(`${kMusicFile}: the server answered ${request.status} ${request.statusText}`.trim(),
             { hint: "Try again later.", retry: true });
        return;
      }
      if (!request.response.size) { fail(emptyWords); return; }
      showTuneProgress(request.response.size, request.response.size);
      judgeMusic(URL.createObjectURL(request.response));
    };
    request.onerror = () => {
      clearTimeout(timer);
      fail(`${kMusicFile}: the connection failed while loading it`, { hint: kRetryHint, retry: true });
    };
    arm();
    request.send();
  }

  function loadTuneFromDisk() {
    music.addEventListener("progress", () => {
      if (music.duration > 0 && music.buffered.length) {
        tuneProgress.max = 100;
        tuneProgress.value = Math.round(100 * music.buffered.end(music.buffered.length - 1) / music.duration);
        tuneBytes.textContent = `${tuneProgress.value} %`;
      }
    });
    judgeMusic(kMusicFile);
  }

  // The music is judged before the question, as the desktop player opens it while its form
  // loads: a file that cannot be played is reported and the demo does not start.
  function judgeMusic(source) {
    const ready = () => {
      if (musicReady) return;
      musicReady = true;
      tuneProgress.max = 1;
      tuneProgress.value = 1;
      ask();
    };
    music.addEventListener("canplaythrough", ready);
    // a tune in memory has nothing more to arrive: playable is enough (WebKitGTK's element never
    // says "through" for a blob)
    music.addEventListener("canplay", () => { if (music.src.startsWith("blob:")) ready(); });
    music.addEventListener("error", () => {
      // once playing, a sound device that fails is no end: the music goes on in silence; what
      // was decoded up to any other error is the music: it has ended
      if (state === "running") {
        if (!soundDeviceFailed()) finish();
        else playSilently("the sound device failed: " + music.error.message, gridStarted ? gridStartMs : performance.now());
        return;
      }
      // a Content-Security-Policy without blob: in media-src refuses the tune in memory: the
      // element then reads it from the server itself (a broken tune is read twice, then reported)
      if (music.src.startsWith("blob:") && state === "") { music.src = kMusicFile; return; }
      if (state === "" || state === "question") fail(diskError());
    });
    music.preload = "auto";
    music.src = source;
  }

  // Firefox's words (code 3, "OnMediaSinkAudioError") when its audio output cannot open, as with
  // no sound server: the tune itself decodes.
  function soundDeviceFailed() {
    return /MediaSinkAudioError/.test(music.error && music.error.message || "");
  }

  // From the disk the element is all there is to ask: Chromium's "MEDIA_ELEMENT_ERROR" words
  // (no byte read) for a file that is not there or empty, Firefox's "...: Request failed" for
  // one that is not there, a decoder's words or none for bytes it cannot play.
  function diskError() {
    if (kOverHttp) return brokenWords;
    const words = music.error && music.error.message || "";
    return /^MEDIA_ELEMENT_ERROR|: Request failed$/.test(words) ? unreadWords : brokenWords;
  }

  // The module's script, with the same watch: not there, or not running in time.
  function loadModule() {
    const script = document.createElement("script");
    script.src = kModuleFile;
    script.onerror = () => fail(`${kModuleFile}: could not be loaded from the page's folder`,
                                { hint: kRetryHint, retry: true });
    moduleTimer = setTimeout(() => {
      if (!moduleReady) fail(`${kModuleFile}: not loaded after ${kModuleMs / 1000} s`, { hint: kRetryHint, retry: true });
    }, kModuleMs);
    document.body.appendChild(script);
  }

  // The question, once the module and the music are both ready (or a bad parameter is known).
  function ask() {
    if (state !== "") return;
    if (options.bad) {
      fail(options.bad, { hint: "Correct it in the page's address (the part after \"?\") and load the page again." });
      return;
    }
    if (!moduleReady || !musicReady) return;
    loading.hidden = true;
    if (reducedMotion) {
      $("question-english").textContent = "Full screen? The demo moves fast and plays music; it starts paused " +
        "(press Space or P to play).";
    }
    question.hidden = false;
    setState("question");
    question.querySelector("button").focus();
  }

  // ---- running ----

  function answer(choice) {
    if (state !== "question") return;
    figures.answeredAt = performance.now();
    question.hidden = true;
    if (choice === "cancel") {
      showNote("The demo was cancelled. Reload the page to be asked again.", false);
      setState("cancelled");
      return;
    }
    // the music first: play() runs inside the answer's own gesture, before full-screen spends it
    const playing = options.stop || reducedMotion ? null : startMusic(0);
    stage.hidden = false;
    if (choice === "yes") enterFullscreen();
    layout();
    if (!Module._TindrovaStart(options.hasSeed ? 1 : 0, options.seed >>> 0)) {
      fail("cannot create the 800x600 back surface");
      return;
    }
    setState("running");
    if (options.stop) { runToStop(); return; }
    watchTimer = setInterval(watch, kWatchMs);
    if (!playing) {  // asked to start paused: the first frame shows, the grid waits for Space
      setGrid(performance.now());
      Module._TindrovaDrawDueTicks(performance.now() + 1);
      present();
      gridStarted = true;
      pausedAt = performance.now();
      showPaused();
      return;
    }
    playing.then(startGrid, (e) => { soundRefused(e); startGrid(); });
  }

  // Starts the tune at `seconds`; resolves when it plays, rejects when the browser refuses.
  function startMusic(seconds) {
    music.currentTime = seconds;
    return music.play() || Promise.resolve();
  }

  // The grid's tick 0 goes where the music starts: once the element's clock moves, tick 0 is
  // put at the moment its time 0 was, so picture and music begin together.
  function startGrid() {
    if (state !== "running" || gridStarted) return;
    const now = performance.now();
    if (!soundOff && !(music.currentTime > 0) && now - figures.answeredAt < kStartWaitMs) {
      requestAnimationFrame(startGrid);
      return;
    }
    gridStarted = true;
    figures.musicStartedAt = now;
    setGrid(now - (soundOff ? 0 : music.currentTime * 1000));
    animationFrame = requestAnimationFrame(onAnimationFrame);
  }

  function setGrid(startMs) {
    gridStartMs = figures.gridStartMs = startMs;
    Module._TindrovaStartGrid(startMs);
  }
  function shiftGrid(ms) {
    gridStartMs += ms;
    figures.gridStartMs = gridStartMs;
    Module._TindrovaShiftGrid(ms);
  }

  // The picture keeps its own 60 Hz grid, steered gently towards the music's clock when the two
  // drift apart (the sound card's clock is not the page's): the grid moves by at most
  // kSyncStepMs a watch, so the picture never jumps.
  function steer() {
    if (soundOff || music.paused || !gridStarted || !(music.currentTime > 0)) return;
    const ahead = (performance.now() - gridStartMs) - music.currentTime * 1000;
    if (Math.abs(ahead) > kSyncSlackMs) shiftGrid(Math.max(-kSyncStepMs, Math.min(kSyncStepMs, ahead)));
  }

  // As the desktop does without a sound device: the music's time passes in silence, its start
  // at `startMs` on the page's clock; a control (and any later key or tap) offers the sound,
  // from where the demo is.
  function playSilently(why, startMs) {
    if (state !== "running") return;
    soundOff = true;
    silentEndMs = startMs + music.duration * 1000;
    soundButton.hidden = false;
    console.warn(`tindrova: ${why}; playing silently`);
  }
  function soundRefused(e) {
    playSilently(`the browser did not start the sound (${e && e.name || "refused"})`, performance.now());
  }

  function offerSound() {
    if (!soundOff || state !== "running" || pausedAt) return;
    // an element whose sound device failed plays nothing more until it loads the tune again
    if (music.error) music.load();
    const at = Math.max(0, (Module._TindrovaFrameCount() - 1) / 60);
    startMusic(Math.min(at, music.duration || at)).then(() => {
      soundOff = false;
      silentEndMs = 0;
      soundButton.hidden = true;
    }, () => {});
  }

  // Every tick due since the last animation frame is drawn, back to back; the last is shown.
  function onAnimationFrame() {
    animationFrame = 0;
    if (state !== "running" || pausedAt) return;
    if (Module._TindrovaDrawDueTicks(performance.now()) > 0) present();
    animationFrame = requestAnimationFrame(onAnimationFrame);
  }

  // Every 100 ms: has the music ended? In a hidden tab (no animation frames) the due ticks are
  // drawn here instead, with nothing shown, so the picture keeps pace with the music and the
  // tab comes back to the right frame without a burst.
  function watch() {
    if (state !== "running" || pausedAt) return;
    // in silence the page's clock is the music's (an element whose sound device failed runs
    // through to its end at once)
    if (soundOff ? performance.now() >= silentEndMs : music.ended) { finish(); return; }
    steer();
    if (document.hidden && gridStarted) Module._TindrovaDrawDueTicks(performance.now());
  }

  // Space and P: music and frames stop together; on resume the grid moves on by the pause, so
  // no tick is owed and nothing bursts.
  function togglePause() {
    if (state !== "running" || !gridStarted || resuming || options.stop) return;
    if (!pausedAt) {
      pausedAt = performance.now();
      if (animationFrame) cancelAnimationFrame(animationFrame);
      animationFrame = 0;
      music.pause();
      showPaused();
      return;
    }
    resuming = true;
    const go = () => {
      resuming = false;
      if (state !== "running") return;
      const now = performance.now();
      shiftGrid(now - pausedAt);
      if (silentEndMs) silentEndMs += now - pausedAt;
      pausedAt = 0;
      showPaused();
      animationFrame = requestAnimationFrame(onAnimationFrame);
    };
    if (soundOff) { go(); return; }
    // a tune that starts paused has not been asked to play yet: from the demo's position
    const at = (Module._TindrovaFrameCount() - 1) / 60;
    const playing = music.currentTime === 0 && at > 0.1 ? startMusic(at) : (music.play() || Promise.resolve());
    playing.then(go, (e) => { soundRefused(e); go(); });
  }

  function showPaused() {
    body.dataset.paused = pausedAt ? "true" : "false";
    const button = $("pause");
    button.textContent = pausedAt ? "Play" : "Pause";
    button.setAttribute("aria-pressed", pausedAt ? "true" : "false");
  }

  function toggleMute() {
    if (state !== "running") return;
    music.muted = !music.muted;
    body.dataset.muted = music.muted ? "true" : "false";
    $("mute").textContent = music.muted ? "Unmute" : "Mute";
    $("mute").setAttribute("aria-pressed", music.muted ? "true" : "false");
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

  function showNote(words, again) {
    note.textContent = words;
    $("again").hidden = !again;
    note.hidden = false;
    if (again) $("again").focus();
  }

  // The end: the music's end, Escape, or End on the control bar.
  function finish() {
    if (state !== "running") return;
    stopRunning();
    setState("ended");
    if (document.fullscreenElement) leaveFullscreen();
    stage.hidden = true;
    showNote("The demo has ended.", true);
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
    if (navigator.keyboard && navigator.keyboard.unlock) navigator.keyboard.unlock();
    document.exitFullscreen().catch(() => {});
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) leaveFullscreen(); else enterFullscreen();
  }

  // The picture's place, counted in device pixels so that a whole factor lands on whole device
  // pixels, and drawn nearest-neighbour as the desktop's scaler does. By default (?scale=fit) and
  // full-screen: the largest 4:3 area with black around it (the full width or the full height,
  // the other side cut to 4:3 and rounded down, as the desktop places it). ?scale=integer: the
  // largest whole multiple that fits. ?scale=N, in the page: N times 800 x 600 (the largest whole
  // factor up to N that fits). Whatever does not fit is shrunk to fit.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const full = document.fullscreenElement === stage;
    const viewW = Math.round(stage.clientWidth * ratio), viewH = Math.round(stage.clientHeight * ratio);
    if (!viewW || !viewH) return;
    const mode = full && typeof options.scale === "number" ? "fit" : options.scale;
    let w = 0, h = 0;
    if (mode === "integer") {
      const k = Math.floor(Math.min(viewW / kWidth, viewH / kHeight));
      if (k >= 1) { w = kWidth * k; h = kHeight * k; }
    } else if (typeof mode === "number") {
      let factor = mode;
      const cssW = stage.clientWidth, cssH = stage.clientHeight;
      while (factor > 1 && (kWidth * factor > cssW || kHeight * factor > cssH)) --factor;
      if (kWidth * factor <= cssW && kHeight * factor <= cssH) {
        w = Math.round(kWidth * factor * ratio);
        h = Math.round(kHeight * factor * ratio);
      }
    }
    if (!w) {
      w = viewW;
      h = viewH;
      if (w * kHeight <= h * kWidth) h = Math.floor(w * kHeight / kWidth);
      else w = Math.floor(h * kWidth / kHeight);
    }
    canvas.style.width = w / ratio + "px";
    canvas.style.height = h / ratio + "px";
    canvas.style.left = Math.floor((viewW - w) / 2) / ratio + "px";
    canvas.style.top = Math.floor((viewH - h) / 2) / ratio + "px";
  }

  // The control bar: shown on a tap or a click on the picture, faded kControlsMs later; a focused
  // control keeps it shown (its buttons stay in the Tab order).
  function showControls() {
    controls.classList.add("shown");
    clearTimeout(controlsTimer);
    controlsTimer = setTimeout(() => controls.classList.remove("shown"), kControlsMs);
  }

  // Tab and Shift+Tab go round the box's buttons, as in a desktop box.
  function keepFocusIn(box, e) {
    const buttons = [...box.querySelectorAll("button")].filter((b) => !b.hidden);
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
      const onButton = e.target instanceof HTMLButtonElement;
      if (e.key === "Escape") { e.preventDefault(); finish(); }
      else if ((e.key === "Enter" && e.altKey) || e.key === "F11") { e.preventDefault(); toggleFullscreen(); }
      else if ((e.key === " " && !onButton) || e.key === "p" || e.key === "P") { e.preventDefault(); togglePause(); }
      else if (e.key === "m" || e.key === "M") { e.preventDefault(); toggleMute(); }
      else offerSound();
    }
  });
  for (const button of question.querySelectorAll("button")) {
    button.addEventListener("click", () => answer(button.dataset.answer));
  }
  // OK (Return or Escape) takes the error box away and leaves its words on the page.
  function dismissError() {
    errorBox.hidden = true;
    showNote(errorText.textContent, false);
  }
  $("ok").addEventListener("click", dismissError);
  $("retry").addEventListener("click", () => location.reload());
  $("again").addEventListener("click", () => location.reload());
  soundButton.addEventListener("click", offerSound);
  $("pause").addEventListener("click", togglePause);
  $("mute").addEventListener("click", toggleMute);
  $("full").addEventListener("click", toggleFullscreen);
  $("end").addEventListener("click", finish);
  stage.addEventListener("pointerdown", (e) => {
    if (state !== "running") return;
    if (!controls.contains(e.target)) showControls();
    if (e.target !== soundButton) offerSound();
  });
  // leaving full-screen the browser's way returns to the window; the demo goes on
  document.addEventListener("fullscreenchange", layout);
  window.addEventListener("resize", layout);
  window.addEventListener("pagehide", () => { if (state === "running") finish(); });

  // The module (tindrova.js) reads this object when it loads and calls back once it can run.
  window.Module = {
    onRuntimeInitialized() {
      clearTimeout(moduleTimer);
      moduleReady = true;
      moduleLine.textContent = "Program loaded.";
      ask();
    },
    // the browser's own words stay on the console; the box says what can be done
    onAbort(what) {
      if (/unsafe-eval|Content.Security.Policy|CSP/i.test(String(what))) {
        fail(`${kModuleFile}: the page's Content-Security-Policy does not let WebAssembly run`,
             { hint: "The site's host must allow it: script-src 'self' 'wasm-unsafe-eval'." });
      } else {
        fail(`${kModuleFile}: this browser could not run the WebAssembly module`,
             { hint: "A current browser with WebAssembly SIMD runs it (Chrome 91, Firefox 89, Safari 16.4 or later)." });
      }
    },
  };
  // For scripts: the timing figures and the frame number (read-only; the page does not use it).
  window.tindrova = {
    figures,
    frameCount: () => (moduleReady ? Module._TindrovaFrameCount() : 0),
  };

  if (options.bad) { ask(); return; }
  loadModule();
  loadTune();
})();
