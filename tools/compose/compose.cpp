// compose.cpp - tindrova's own tune, written down as a score and rendered by a tiny synthesiser.
//
// Everything here is the team's own: the melody, the chord changes, the patterns and the
// instruments. The program needs only the C++17 standard library and is deterministic (the
// noise of the drums comes from fixed seeds), so the same source always renders the same WAV.
//
//   compose [--seconds S] [--rate R] [--mono] [--stats] OUT.wav
//
// The tune is in A minor at 120 BPM, 4/4, 16th-note steps (one bar = 2 s):
//   intro (4 bars) - A (12 bars) - B (8 bars) - A' (12 bars) - outro (4 bars), then a short tail.
// See --help and README.md.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------------
// Tempo and grid
// ---------------------------------------------------------------------------------------------

constexpr double kBpm = 120.0;
constexpr int kStepsPerBar = 16;                    // 16th notes
constexpr double kStepSeconds = 60.0 / kBpm / 4.0;  // 0.125 s
constexpr double kBarSeconds = kStepSeconds * kStepsPerBar;
constexpr double kTailSeconds = 2.5;  // lets the last chord and echoes ring
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------------------------
// The score
// ---------------------------------------------------------------------------------------------

// Drum patterns, one character per 16th step. Kick/snare: x = hit, g = ghost (quiet) hit.
// Hats: x = closed, o = open.
struct DrumPattern {
  char id;
  const char* kick;
  const char* snare;
  const char* hat;
};

const DrumPattern kDrumPatterns[] = {
    //       kick                snare               hat
    {'-', "................", "................", "................"},  // silence
    {'h', "................", "................", "..x...x...x...x."},  // hats only
    {'k', "x.......x.......", "................", "..x...x...x...x."},  // kick comes in
    {'f', "x.......x.....x.", "........g...xxxx", "x.x.x.x.x.x....."},  // intro fill
    {'G', "x.....x...x.....", "....x..g....x...", "x.x.x.x.x.x.x.x."},  // A groove
    {'F', "x.....x...x.....", "....x..g....x.xx", "x.x.x.x.x.x.x..."},  // A groove + fill
    {'B', "x.........x.....", "........x.......", "x.x.x.x.x.x.x.x."},  // B half-time
    {'b', "x.........x.....", "........x...x.xx", "x.x.x.x.x.x....."},  // B half-time + fill
    {'D', "x...x...x...x...", "....x.......x...", "x.o.x.o.x.o.x.o."},  // A' four-on-the-floor
    {'E', "x...x...x...x.x.", "....x...x.x.xxxx", "x.o.x.o.x.o....."},  // A' + big fill
    {'O', "x.......x.......", "....x.......x...", "x...x...x...x..."},  // outro
    {'Z', "x...............", "................", "................"},  // last hit
};

// Bass patterns: R = chord root, O = root an octave up, 5 = fifth, '=' holds the previous note,
// '.' is silence.
struct BassPattern {
  char id;
  const char* steps;
};

const BassPattern kBassPatterns[] = {
    {'-', "................"}, {'w', "R==============="},  // whole note
    {'a', "R==.R=.RR==.O=5="},                             // A: syncopated
    {'b', "R=======R===5==="},                             // B: long notes
    {'d', "R=O=R=O=R=O=R=O="},                             // A': driving octaves
    {'e', "R=O=R=O=R=O=5=O="},
};

// Arpeggio patterns: digit k plays chord tone (k % 3) raised by (k / 3) octaves, so 0 1 2 are
// root, third and fifth and 3 is the root an octave up; '.' is silence.
struct ArpPattern {
  char id;
  const char* steps;
};

const ArpPattern kArpPatterns[] = {
    {'-', "................"}, {'a', "0123012301230123"},  // intro
    {'A', "0123432101234321"},                             // A
    {'b', "0.2.3.2.0.2.3.21"},                             // B: lighter
    {'d', "0123456543210123"},                             // A': wider
    {'o', "0...2...3...2..."},                             // outro: thinning out
    {'z', "0..............."},
};

enum class LeadVoice { None, Pulse, Soft, Bright };

// One section of the tune. Every per-bar string has one character (or chord) per bar.
struct Section {
  const char* name;
  const char* chords;  // chord symbols, one per bar: "Am", "F", "G#m", ...
  const char* drums;   // drum pattern ids
  const char* bass;    // bass pattern ids
  const char* arp;     // arp pattern ids
  const char* crash;   // 'x' = crash cymbal on the bar's first beat
  const char* lead;    // melody: NOTE:STEPS tokens ("E5:4"), "r" is a rest
  LeadVoice leadVoice;
  bool harmony;       // lead doubled a diatonic third up, an octave down (a sixth below)
  double pad;         // pad level (0 = off)
  double arpCutoff0;  // arp brightness (low-pass cutoff, Hz) at the section's start ...
  double arpCutoff1;  // ... and at its end
};

// Lead phrases, one bar per line (16 steps each).
#define A1                         \
  "E5:4 A5:2 G5:2 E5:4 C5:2 D5:2 " \
  "C5:3 A4:1 C5:2 F5:6 E5:2 C5:2 " \
  "E5:2 G5:2 C6:4 B5:2 A5:2 G5:4 " \
  "D5:6 E5:2 D5:2 B4:2 G4:4 "
#define A2                         \
  "E5:4 A5:2 B5:2 C6:4 B5:2 A5:2 " \
  "A5:4 F5:2 A5:2 C6:6 A5:2 "      \
  "G5:2 E5:2 C5:2 E5:2 G5:4 C6:4 " \
  "B5:4 A5:2 G5:2 D5:8 "
#define A3_HEAD                    \
  "A5:2 G5:2 E5:2 G5:2 A5:4 E5:4 " \
  "F5:2 E5:2 C5:2 E5:2 F5:4 A5:4 " \
  "G5:4 E5:2 C5:2 G5:2 E5:2 C5:4 "
#define B1               \
  "F5:6 E5:2 D5:4 A4:4 " \
  "B4:4 D5:4 G5:6 F5:2 " \
  "E5:6 D5:2 C5:4 G4:4 " \
  "A4:4 C5:4 E5:8 "
#define B2                     \
  "F5:4 A5:4 C6:6 B5:2 "       \
  "B5:6 A5:2 G5:4 D5:4 "       \
  "G#5:4 B5:4 E6:4 D6:2 B5:2 " \
  "G#5:6 A5:2 B5:8 "

const Section kSections[] = {
    {"intro", "Am F C G", "-hkf", "--ww", "aaaa", "....", "r:16 r:16 r:16 r:16", LeadVoice::None,
     false, 1.0, 500.0, 4500.0},
    {"A", "Am F C G Am F C G Am F C G", "GGGGGGGFGGGF", "aaaaaaaaaaaa", "AAAAAAAAAAAA",
     "x.......x...", A1 A2 A3_HEAD "D5:4 B4:2 G4:2 B4:2 D5:2 G5:4", LeadVoice::Pulse, false, 0.7,
     4500.0, 4500.0},
    {"B", "Dm G C Am F G E E", "BBBbBBBb", "bbbbbbbb", "bbbbbbbb", "x...x...", B1 B2,
     LeadVoice::Soft, false, 1.0, 3000.0, 5000.0},
    {"A'", "Am F C G Am F C G Am F C G", "DDDEDDDEDDDE", "ddddddddeeee", "dddddddddddd",
     "x...x...x...", A1 A2 A3_HEAD "D5:4 B4:2 D5:2 G5:4 B5:4", LeadVoice::Bright, true, 0.8, 5500.0,
     5500.0},
    {"outro", "Am F G Am", "OOOZ", "aaaw", "Aooz", "x..x",
     "A5:8 E5:4 C5:4 F5:4 E5:4 C5:8 D5:6 B4:2 G4:4 B4:4 A4:16", LeadVoice::Pulse, false, 1.0,
     4500.0, 900.0},
};

#undef A1
#undef A2
#undef A3_HEAD
#undef B1
#undef B2

// ---------------------------------------------------------------------------------------------
// Score parsing (the score is checked at start-up; a mistake in it is a programming error)
// ---------------------------------------------------------------------------------------------

[[noreturn]] void scoreError(const std::string& what) {
  std::fprintf(stderr, "compose: internal error in the score: %s\n", what.c_str());
  std::exit(3);
}

std::vector<std::string> splitWords(const char* s) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* p = s;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (*p == '\0') break;
    } else {
      cur += *p;
    }
  }
  return out;
}

// "C" -> 0, "C#" -> 1, "Bb" -> 10; advances *pos past the name.
int pitchClass(const std::string& s, size_t* pos) {
  static const int kLetter[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (s.empty() || s[0] < 'A' || s[0] > 'G') scoreError("bad note name '" + s + "'");
  int pc = kLetter[s[0] - 'A'];
  *pos = 1;
  if (s.size() > 1 && s[1] == '#') {
    pc += 1;
    *pos = 2;
  } else if (s.size() > 1 && s[1] == 'b') {
    pc += 11;
    *pos = 2;
  }
  return pc % 12;
}

// "E5" -> MIDI 76 (A4 = 69 = 440 Hz).
int parseNote(const std::string& s) {
  size_t pos = 0;
  const int pc = pitchClass(s, &pos);
  if (pos + 1 != s.size() || s[pos] < '0' || s[pos] > '8') scoreError("bad note '" + s + "'");
  return 12 * (s[pos] - '0' + 1) + pc;
}

struct Chord {
  int root;   // pitch class
  int third;  // 3 (minor) or 4 (major) semitones
};

Chord parseChord(const std::string& s) {
  size_t pos = 0;
  Chord c{pitchClass(s, &pos), 4};
  if (pos < s.size() && s[pos] == 'm') {
    c.third = 3;
    ++pos;
  }
  if (pos != s.size()) scoreError("bad chord '" + s + "'");
  return c;
}

// MIDI note of pitch class pc in [lo, lo + 11].
int placeAbove(int pc, int lo) { return lo + ((pc - lo) % 12 + 12) % 12; }

struct MelodyNote {
  int step;    // start, in steps from the section start
  int length;  // in steps
  int midi;    // -1 = rest
};

std::vector<MelodyNote> parseMelody(const char* text) {
  std::vector<MelodyNote> out;
  int step = 0;
  for (const std::string& tok : splitWords(text)) {
    const size_t colon = tok.find(':');
    if (colon == std::string::npos) scoreError("melody token without ':' - '" + tok + "'");
    const std::string name = tok.substr(0, colon);
    const int len = std::atoi(tok.c_str() + colon + 1);
    if (len <= 0) scoreError("bad length in '" + tok + "'");
    out.push_back({step, len, name == "r" ? -1 : parseNote(name)});
    step += len;
  }
  return out;
}

template <typename T>
const T& findPattern(const T* table, size_t n, char id, const char* kind) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].id == id) return table[i];
  scoreError(std::string("unknown ") + kind + " pattern '" + id + "'");
}

// A diatonic third above `midi` in A minor (white keys), then an octave down: a sixth below.
int harmonyBelow(int midi) {
  static const int kScale[] = {0, 2, 4, 5, 7, 9, 11};
  const int pc = midi % 12;
  for (int i = 0; i < 7; ++i) {
    if (kScale[i] == pc) {
      const int up = (kScale[(i + 2) % 7] - pc + 12) % 12;
      return midi + up - 12;
    }
  }
  return midi + 3 - 12;  // not in the scale (G#): a minor third up
}

// ---------------------------------------------------------------------------------------------
// Note events
// ---------------------------------------------------------------------------------------------

enum class Inst {
  Kick,
  Snare,
  HatClosed,
  HatOpen,
  Crash,
  Bass,
  Arp,
  Pad,
  Pulse,
  Soft,
  Bright,
  Harmony
};

struct Event {
  Inst inst;
  double start;     // seconds
  double length;    // seconds the note is held (before its release)
  int midi;         // pitch, for tonal instruments
  double velocity;  // 0..1
  double cutoff;    // low-pass cutoff in Hz, where an instrument uses one
  uint32_t seed;    // noise seed, for drums
};

struct SectionSpan {
  std::string name;
  int firstBar;
  int bars;
};

struct Score {
  std::vector<Event> events;
  std::vector<SectionSpan> sections;
  int bars = 0;
};

Score buildScore() {
  Score score;
  int bar0 = 0;
  uint32_t hit = 0;  // counts drum hits: each gets its own noise seed
  auto addDrum = [&](Inst inst, double t, double vel) {
    ++hit;
    score.events.push_back({inst, t, 0.0, 0, vel, 0.0, 0x9E3779B9u ^ (hit * 2654435761u)});
  };
  const size_t nDrum = sizeof kDrumPatterns / sizeof kDrumPatterns[0];
  const size_t nBass = sizeof kBassPatterns / sizeof kBassPatterns[0];
  const size_t nArp = sizeof kArpPatterns / sizeof kArpPatterns[0];

  for (const Section& sec : kSections) {
    const std::vector<std::string> chords = splitWords(sec.chords);
    const int bars = static_cast<int>(chords.size());
    for (const char* s : {sec.drums, sec.bass, sec.arp, sec.crash})
      if (static_cast<int>(std::strlen(s)) != bars)
        scoreError(std::string("section ") + sec.name + ": a per-bar string has the wrong length");
    score.sections.push_back({sec.name, bar0, bars});

    for (int b = 0; b < bars; ++b) {
      const double barStart = (bar0 + b) * kBarSeconds;
      const Chord chord = parseChord(chords[b]);
      const int triad[3] = {0, chord.third, 7};
      auto stepTime = [&](int step) { return barStart + step * kStepSeconds; };

      // Drums.
      const DrumPattern& dp = findPattern(kDrumPatterns, nDrum, sec.drums[b], "drum");
      for (int s = 0; s < kStepsPerBar; ++s) {
        const double accent = (s % 4 == 0) ? 1.0 : 0.75;
        if (dp.kick[s] == 'x') addDrum(Inst::Kick, stepTime(s), 1.0);
        if (dp.snare[s] == 'x')
          addDrum(Inst::Snare, stepTime(s), s >= 12 && dp.snare[15] == 'x' ? 0.8 : 1.0);
        if (dp.snare[s] == 'g') addDrum(Inst::Snare, stepTime(s), 0.3);
        if (dp.hat[s] == 'x') addDrum(Inst::HatClosed, stepTime(s), accent);
        if (dp.hat[s] == 'o') addDrum(Inst::HatOpen, stepTime(s), 0.8);
      }
      if (sec.crash[b] == 'x') addDrum(Inst::Crash, barStart, 1.0);

      // Bass: roots between C2 and B2.
      const BassPattern& bp = findPattern(kBassPatterns, nBass, sec.bass[b], "bass");
      const int bassRoot = placeAbove(chord.root, 36);
      for (int s = 0; s < kStepsPerBar; ++s) {
        const char c = bp.steps[s];
        if (c == '.' || c == '=') continue;
        int len = 1;
        while (s + len < kStepsPerBar && bp.steps[s + len] == '=') ++len;
        const int midi = bassRoot + (c == 'O' ? 12 : c == '5' ? 7 : 0);
        score.events.push_back({Inst::Bass, stepTime(s), len * kStepSeconds * 0.92, midi,
                                s % 4 == 0 ? 1.0 : 0.85, 0.0, 0});
      }

      // Arpeggio: roots between C3 and B3; brightness glides across the section.
      const ArpPattern& ap = findPattern(kArpPatterns, nArp, sec.arp[b], "arp");
      const int arpRoot = placeAbove(chord.root, 48);
      for (int s = 0; s < kStepsPerBar; ++s) {
        const char c = ap.steps[s];
        if (c < '0' || c > '9') continue;
        const int k = c - '0';
        const double frac = (b * kStepsPerBar + s) / double(bars * kStepsPerBar);
        const double cutoff = sec.arpCutoff0 * std::pow(sec.arpCutoff1 / sec.arpCutoff0, frac);
        score.events.push_back({Inst::Arp, stepTime(s), kStepSeconds * 0.8,
                                arpRoot + triad[k % 3] + 12 * (k / 3), s % 4 == 0 ? 1.0 : 0.8,
                                cutoff, 0});
      }

      // Pad: the chord's triad, re-struck every bar, roots between E3 and D#4.
      if (sec.pad > 0.0) {
        const int padRoot = placeAbove(chord.root, 52);
        for (int t : triad)
          score.events.push_back({Inst::Pad, barStart, kBarSeconds, padRoot + t, sec.pad, 0.0, 0});
      }
    }

    // Lead melody.
    const std::vector<MelodyNote> melody = parseMelody(sec.lead);
    const int steps = melody.empty() ? 0 : melody.back().step + melody.back().length;
    if (steps != bars * kStepsPerBar)
      scoreError(std::string("section ") + sec.name + ": melody has " + std::to_string(steps) +
                 " steps, expected " + std::to_string(bars * kStepsPerBar));
    if (sec.leadVoice != LeadVoice::None) {
      const Inst inst = sec.leadVoice == LeadVoice::Pulse  ? Inst::Pulse
                        : sec.leadVoice == LeadVoice::Soft ? Inst::Soft
                                                           : Inst::Bright;
      for (const MelodyNote& n : melody) {
        if (n.midi < 0) continue;
        const double t = bar0 * kBarSeconds + n.step * kStepSeconds;
        const double len = n.length * kStepSeconds - 0.02;
        score.events.push_back({inst, t, len, n.midi, 1.0, 0.0, 0});
        if (sec.harmony)
          score.events.push_back({Inst::Harmony, t, len, harmonyBelow(n.midi), 1.0, 0.0, 0});
      }
    }
    bar0 += bars;
  }
  score.bars = bar0;
  return score;
}

// ---------------------------------------------------------------------------------------------
// Synthesis
// ---------------------------------------------------------------------------------------------

double midiHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// Fixed-seed noise, -1..1.
struct Noise {
  uint32_t s;
  explicit Noise(uint32_t seed) : s(seed ? seed : 1u) {}
  double next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s / 2147483648.0 - 1.0;
  }
};

// One-pole low-pass filter.
struct OnePole {
  double a = 1.0, y = 0.0;
  void setCutoff(double hz, double rate) { a = 1.0 - std::exp(-2.0 * kPi * hz / rate); }
  double lp(double x) { return y += a * (x - y); }
  double hp(double x) { return x - lp(x); }
};

// Smooths the corners of naive saw/pulse waves (PolyBLEP), which keeps high notes clean.
double polyBlep(double t, double dt) {
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

double saw(double ph, double dt) { return 2.0 * ph - 1.0 - polyBlep(ph, dt); }

// Pulse wave with its DC offset removed (a narrow pulse is mostly "low" otherwise).
double pulse(double ph, double dt, double duty) {
  double v = (ph < duty ? 1.0 : -1.0) - (2.0 * duty - 1.0);
  v += polyBlep(ph, dt);
  v -= polyBlep(std::fmod(ph + 1.0 - duty, 1.0), dt);
  return v;
}

double triangle(double ph) { return ph < 0.5 ? 4.0 * ph - 1.0 : 3.0 - 4.0 * ph; }

// Attack-decay-sustain-release envelope; `held` is how long the note is held.
struct Adsr {
  double a, d, s, r;
  double at(double t, double held) const {
    auto level = [&](double u) {
      if (u < a) return u / a;
      if (u < a + d) return 1.0 - (1.0 - s) * (u - a) / d;
      return s;
    };
    if (t < held) return level(t);
    const double rel = t - held;
    return rel >= r ? 0.0 : level(held) * (1.0 - rel / r);
  }
};

// Constant-power panning, -1 (left) .. 0 (centre, unity gain) .. +1 (right).
struct Pan {
  double l, r;
  explicit Pan(double pos)
      : l(std::sqrt(2.0) * std::cos((pos + 1.0) * kPi / 4.0)),
        r(std::sqrt(2.0) * std::sin((pos + 1.0) * kPi / 4.0)) {}
};

// The mix: a stereo dry bus and a mono send into the echo.
struct Mix {
  int rate;
  std::vector<double> left, right, echoSend;

  explicit Mix(int r, double seconds)
      : rate(r),
        left(static_cast<size_t>(std::llround(seconds * r))),
        right(left.size()),
        echoSend(left.size()) {}

  // Adds sample v at index i, panned, with an echo send level.
  void add(size_t i, double v, const Pan& pan, double send = 0.0) {
    if (i >= left.size()) return;
    left[i] += v * pan.l;
    right[i] += v * pan.r;
    echoSend[i] += v * send;
  }
};

// Calls f(i, t) for every sample index i of an event lasting `seconds` from ev.start.
template <typename F>
void forSamples(const Mix& mix, const Event& ev, double seconds, F f) {
  const size_t i0 = static_cast<size_t>(std::llround(ev.start * mix.rate));
  const size_t n = static_cast<size_t>(seconds * mix.rate);
  for (size_t k = 0; k < n && i0 + k < mix.left.size(); ++k) f(i0 + k, double(k) / mix.rate);
}

// Where the instruments sit in the stereo field.
const Pan kCentre(0.0), kSnarePan(0.08), kHatPan(0.3), kArpPan(-0.4);

// --- drums ---

void kick(Mix& mix, const Event& ev) {
  Noise noise(ev.seed);
  double ph = 0.0;
  forSamples(mix, ev, 0.45, [&](size_t i, double t) {
    const double hz = 45.0 + 115.0 * std::exp(-t / 0.035);  // the pitch sweep
    ph += 2.0 * kPi * hz / mix.rate;
    double v = std::sin(ph) * std::exp(-t / 0.16);
    v += noise.next() * 0.3 * std::exp(-t / 0.002);  // the click
    mix.add(i, 0.6 * ev.velocity * v, kCentre);
  });
}

void snare(Mix& mix, const Event& ev) {
  Noise noise(ev.seed);
  OnePole hp;
  hp.setCutoff(1200.0, mix.rate);
  double ph = 0.0;
  forSamples(mix, ev, 0.3, [&](size_t i, double t) {
    ph += 2.0 * kPi * 185.0 / mix.rate;
    const double body = std::sin(ph) * std::exp(-t / 0.04);
    const double rattle = hp.hp(noise.next()) * std::exp(-t / 0.09);
    mix.add(i, 0.45 * ev.velocity * (0.6 * body + rattle), kSnarePan, 0.05);
  });
}

void hat(Mix& mix, const Event& ev, bool open) {
  Noise noise(ev.seed);
  OnePole hp1, hp2;
  hp1.setCutoff(6500.0, mix.rate);
  hp2.setCutoff(6500.0, mix.rate);
  const double decay = open ? 0.12 : 0.025;
  forSamples(mix, ev, decay * 6.0, [&](size_t i, double t) {
    const double v = hp2.hp(hp1.hp(noise.next())) * std::exp(-t / decay);
    mix.add(i, 0.5 * ev.velocity * v, kHatPan);
  });
}

void crash(Mix& mix, const Event& ev) {
  Noise nl(ev.seed), nr(ev.seed ^ 0xA5A5A5A5u);
  OnePole hl, hr;
  hl.setCutoff(3500.0, mix.rate);
  hr.setCutoff(3500.0, mix.rate);
  const Pan left(-0.7), right(0.7);
  forSamples(mix, ev, 3.0, [&](size_t i, double t) {
    const double env = std::exp(-t / 0.7) * std::min(1.0, t / 0.002);
    mix.add(i, 0.13 * ev.velocity * env * hl.hp(nl.next()), left);
    mix.add(i, 0.13 * ev.velocity * env * hr.hp(nr.next()), right);
  });
}

// --- tonal instruments ---

void bass(Mix& mix, const Event& ev) {
  const Adsr env{0.004, 0.18, 0.55, 0.05};
  const double hz = midiHz(ev.midi), dt = hz / mix.rate;
  OnePole lp;
  double ph = 0.0;
  forSamples(mix, ev, ev.length + env.r, [&](size_t i, double t) {
    lp.setCutoff(300.0 + 2200.0 * std::exp(-t / 0.06), mix.rate);  // a little "pluck"
    ph = std::fmod(ph + dt, 1.0);
    const double v =
        lp.lp(0.6 * pulse(ph, dt, 0.3) + 0.6 * saw(ph, dt)) + 0.5 * std::sin(2 * kPi * ph);
    mix.add(i, 0.33 * ev.velocity * env.at(t, ev.length) * v, kCentre);
  });
}

void arp(Mix& mix, const Event& ev) {
  const Adsr env{0.002, 0.09, 0.35, 0.04};
  const double hz = midiHz(ev.midi), dt = hz / mix.rate;
  OnePole lp1, lp2;
  lp1.setCutoff(ev.cutoff, mix.rate);
  lp2.setCutoff(ev.cutoff, mix.rate);
  double ph = 0.0;
  forSamples(mix, ev, ev.length + env.r, [&](size_t i, double t) {
    ph = std::fmod(ph + dt, 1.0);
    const double v = lp2.lp(lp1.lp(pulse(ph, dt, 0.125)));
    mix.add(i, 0.2 * ev.velocity * env.at(t, ev.length) * v, kArpPan, 0.35);
  });
}

void pad(Mix& mix, const Event& ev) {
  const Adsr env{0.35, 0.5, 0.8, 0.6};
  const double hz = midiHz(ev.midi);
  const double dt1 = hz * 1.004 / mix.rate, dt2 = hz * 0.996 / mix.rate;
  OnePole l1, l2, r1, r2;
  for (OnePole* f : {&l1, &l2, &r1, &r2}) f->setCutoff(1600.0, mix.rate);
  double p1 = 0.0, p2 = 0.37;
  const Pan left(-0.75), right(0.75);
  forSamples(mix, ev, ev.length + env.r, [&](size_t i, double t) {
    p1 = std::fmod(p1 + dt1, 1.0);
    p2 = std::fmod(p2 + dt2, 1.0);
    const double e = 0.045 * ev.velocity * env.at(t, ev.length);
    mix.add(i, e * l2.lp(l1.lp(saw(p1, dt1))), left);  // each detuned saw on its own side
    mix.add(i, e * r2.lp(r1.lp(saw(p2, dt2))), right);
  });
}

// Lead voices: the same skeleton (vibrato that fades in, envelope) with different tone colours.
void lead(Mix& mix, const Event& ev) {
  Adsr env{0.005, 0.15, 0.65, 0.09};
  double level = 0.22, pan = 0.0, send = 0.3, vibDepth = 0.2, cutoff = 5000.0;
  switch (ev.inst) {
    case Inst::Soft:
      env = {0.03, 0.2, 0.85, 0.18};
      level = 0.26;
      vibDepth = 0.3;
      cutoff = 3500.0;
      break;
    case Inst::Bright:
      level = 0.26;
      cutoff = 6000.0;
      break;
    case Inst::Harmony:
      level = 0.09;
      pan = 0.35;
      send = 0.15;
      cutoff = 3000.0;
      break;
    default:
      break;
  }
  const double baseHz = midiHz(ev.midi);
  const Pan where(pan);
  OnePole lp;
  lp.setCutoff(cutoff, mix.rate);
  double ph = 0.0, ph2 = 0.1;
  forSamples(mix, ev, ev.length + env.r, [&](size_t i, double t) {
    const double vib =
        vibDepth * std::min(1.0, std::max(0.0, (t - 0.18) / 0.25)) * std::sin(2.0 * kPi * 5.5 * t);
    const double hz = baseHz * std::pow(2.0, vib / 12.0);
    const double dt = hz / mix.rate;
    ph = std::fmod(ph + dt, 1.0);
    double v;
    switch (ev.inst) {
      case Inst::Soft:
        v = 0.9 * triangle(ph) + 0.25 * std::sin(4.0 * kPi * ph);
        break;
      case Inst::Bright: {
        const double dt2 = dt * 1.006;
        ph2 = std::fmod(ph2 + dt2, 1.0);
        // Two detuned saws and a square; the square is subtracted because its fundamental
        // has the opposite sign to a rising saw's (adding it would cancel the fundamental).
        v = 0.5 * saw(ph, dt) + 0.5 * saw(ph2, dt2) - 0.4 * pulse(ph, dt, 0.5);
        break;
      }
      default:  // Pulse and Harmony: pulse-width-modulated square
        v = pulse(ph, dt, 0.25 + 0.1 * std::sin(2.0 * kPi * 0.8 * (ev.start + t)));
        break;
    }
    mix.add(i, level * env.at(t, ev.length) * lp.lp(v), where, send);
  });
}

void render(Mix& mix, const Event& ev) {
  switch (ev.inst) {
    case Inst::Kick:
      kick(mix, ev);
      break;
    case Inst::Snare:
      snare(mix, ev);
      break;
    case Inst::HatClosed:
      hat(mix, ev, false);
      break;
    case Inst::HatOpen:
      hat(mix, ev, true);
      break;
    case Inst::Crash:
      crash(mix, ev);
      break;
    case Inst::Bass:
      bass(mix, ev);
      break;
    case Inst::Arp:
      arp(mix, ev);
      break;
    case Inst::Pad:
      pad(mix, ev);
      break;
    default:
      lead(mix, ev);
      break;
  }
}

// Ping-pong echo, three 16ths long, mixed back into the dry bus.
void applyEcho(Mix& mix) {
  const size_t d = static_cast<size_t>(3 * kStepSeconds * mix.rate);
  std::vector<double> bufL(d, 0.0), bufR(d, 0.0);
  OnePole damp;
  damp.setCutoff(3000.0, mix.rate);
  for (size_t i = 0, k = 0; i < mix.left.size(); ++i, k = (k + 1 == d ? 0 : k + 1)) {
    const double outL = bufL[k], outR = bufR[k];
    bufL[k] = damp.lp(mix.echoSend[i] + 0.4 * outR);
    bufR[k] = outL;
    mix.left[i] += 0.5 * outL;
    mix.right[i] += 0.5 * outR;
  }
}

// Soft limiter: linear below `knee`, then bends smoothly towards 1.0 (never reaches it).
double softLimit(double x, double knee) {
  const double a = std::fabs(x);
  if (a <= knee) return x;
  const double y = knee + (1.0 - knee) * std::tanh((a - knee) / (1.0 - knee));
  return x < 0 ? -y : y;
}

struct Rendered {
  Score score;
  std::vector<double> left, right;
  double gain = 1.0;  // applied before the limiter
};

// Renders the whole tune and masters it (normalise, soft-limit to about -1 dBFS peak).
Rendered renderTune(int rate) {
  Rendered out;
  out.score = buildScore();
  Mix mix(rate, out.score.bars * kBarSeconds + kTailSeconds);
  for (const Event& ev : out.score.events) render(mix, ev);
  applyEcho(mix);

  // Fade the very end of the tail to silence.
  const size_t n = mix.left.size();
  const size_t fade = static_cast<size_t>(1.0 * rate);
  for (size_t k = 0; k < fade && k < n; ++k) {
    const double g = double(k) / fade;
    mix.left[n - 1 - k] *= g;
    mix.right[n - 1 - k] *= g;
  }

  double peak = 1e-9;
  for (size_t i = 0; i < n; ++i)
    peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
  // Drive the peak to 1.15 into a limiter with its knee at 0.6, then trim by 0.93: the loudest
  // transients are rounded off and the result peaks just under -1 dBFS (0.93 * 0.95 = 0.88).
  out.gain = 1.15 / peak;
  for (size_t i = 0; i < n; ++i) {
    mix.left[i] = 0.93 * softLimit(mix.left[i] * out.gain, 0.6);
    mix.right[i] = 0.93 * softLimit(mix.right[i] * out.gain, 0.6);
  }
  out.left = std::move(mix.left);
  out.right = std::move(mix.right);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------------------------

void put16(std::string& b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

int16_t toPcm(double x) {
  const double s = std::round(std::max(-1.0, std::min(1.0, x)) * 32767.0);
  return static_cast<int16_t>(s);
}

// Writes 16-bit PCM; channels is 1 or 2. Returns false with errno-style message on failure.
bool writeWav(const std::string& path, const std::vector<std::vector<int16_t>>& ch, int rate,
              std::string* err) {
  const uint32_t channels = static_cast<uint32_t>(ch.size());
  const uint32_t frames = static_cast<uint32_t>(ch[0].size());
  const uint32_t dataBytes = frames * channels * 2;
  std::string b;
  b.reserve(44 + dataBytes);
  b += "RIFF";
  put32(b, 36 + dataBytes);
  b += "WAVE";
  b += "fmt ";
  put32(b, 16);
  put16(b, 1);
  put16(b, channels);
  put32(b, rate);
  put32(b, rate * channels * 2);
  put16(b, channels * 2);
  put16(b, 16);
  b += "data";
  put32(b, dataBytes);
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c) put16(b, static_cast<uint16_t>(ch[c][i]));

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    *err = std::strerror(errno);
    return false;
  }
  const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  const int writeErrno = errno;
  if (std::fclose(f) != 0 || !ok) {
    *err = std::strerror(ok ? errno : writeErrno);
    return false;
  }
  return true;
}

double dbfs(double x) { return x > 0 ? 20.0 * std::log10(x) : -INFINITY; }

// Loudness per section and a check that the tune is not one bar on repeat.
void printStats(const Rendered& r, const std::vector<std::vector<int16_t>>& pcm, int rate) {
  const size_t frames = pcm[0].size();
  auto sample = [&](size_t i, size_t c) { return pcm[c][i] / 32768.0; };
  auto measure = [&](size_t a, size_t b, double* rms, double* peak) {
    double sum = 0.0, pk = 0.0;
    b = std::min(b, frames);
    for (size_t i = a; i < b; ++i)
      for (size_t c = 0; c < pcm.size(); ++c) {
        const double s = sample(i, c);
        sum += s * s;
        pk = std::max(pk, std::fabs(s));
      }
    const size_t count = (b > a ? b - a : 0) * pcm.size();
    *rms = count ? std::sqrt(sum / count) : 0.0;
    *peak = pk;
  };

  double rms, peak;
  measure(0, frames, &rms, &peak);
  std::printf("length   %.3f s (%zu frames at %d Hz, %zu channel%s)\n", double(frames) / rate,
              frames, rate, pcm.size(), pcm.size() == 1 ? "" : "s");
  std::printf("overall  RMS %6.1f dBFS   peak %6.2f dBFS (%.4f of full scale)\n", dbfs(rms),
              dbfs(peak), peak);
  std::printf("sections (bar = %.3f s):\n", kBarSeconds);
  const size_t barFrames = static_cast<size_t>(kBarSeconds * rate);
  for (const SectionSpan& s : r.score.sections) {
    const size_t a = s.firstBar * barFrames, b = (s.firstBar + s.bars) * barFrames;
    if (a >= frames) break;
    measure(a, b, &rms, &peak);
    std::printf("  %-6s bars %2d-%2d  %6.2f-%6.2f s  RMS %6.1f dBFS  peak %6.2f dBFS\n",
                s.name.c_str(), s.firstBar + 1, s.firstBar + s.bars, a / double(rate),
                std::min(b, frames) / double(rate), dbfs(rms), dbfs(peak));
  }
  const size_t tailStart = r.score.bars * barFrames;
  if (tailStart < frames) {
    measure(tailStart, frames, &rms, &peak);
    std::printf("  %-6s            %6.2f-%6.2f s  RMS %6.1f dBFS  peak %6.2f dBFS\n", "tail",
                tailStart / double(rate), frames / double(rate), dbfs(rms), dbfs(peak));
  }

  // Two bars count as repeats when their tonal content (the mono mix below about 800 Hz, so the
  // drums' noise, which differs from hit to hit, hardly counts) differs by under 10% of its RMS:
  // they are then (nearly) the same audio. A tune that is one looping bar has 1 distinct bar.
  const int fullBars = static_cast<int>(std::min<size_t>(frames / barFrames, r.score.bars));
  if (fullBars < 2) return;
  std::vector<double> mono(fullBars * barFrames);
  OnePole lp1, lp2;
  lp1.setCutoff(800.0, rate);
  lp2.setCutoff(800.0, rate);
  for (size_t i = 0; i < mono.size(); ++i) {
    double s = 0.0;
    for (size_t c = 0; c < pcm.size(); ++c) s += sample(i, c);
    mono[i] = lp2.lp(lp1.lp(s / pcm.size()));
  }
  int distinct = 0;
  double minRatio = 1e9;
  for (int b = 0; b < fullBars; ++b) {
    bool repeat = false;
    for (int p = 0; p < b; ++p) {
      double diff = 0.0, energy = 0.0;
      for (size_t k = 0; k < barFrames; ++k) {
        const double x = mono[b * barFrames + k], y = mono[p * barFrames + k];
        diff += (x - y) * (x - y);
        energy += x * x;
      }
      const double ratio = std::sqrt(diff / std::max(energy, 1e-12));
      minRatio = std::min(minRatio, ratio);
      if (ratio < 0.1) repeat = true;
    }
    if (!repeat) ++distinct;
  }
  std::printf(
      "bars     %d distinct of %d (closest pair of bars differs by %.0f%% of its RMS,"
      " below 800 Hz)\n",
      distinct, fullBars, 100.0 * minRatio);
}

void usage(FILE* to) {
  std::fprintf(to,
               "usage: compose [--seconds S] [--rate R] [--mono] [--stats] OUT.wav\n"
               "\n"
               "Renders tindrova's tune (the team's own composition) to a 16-bit PCM WAV file.\n"
               "\n"
               "  --seconds S  render only the first S seconds (S > 0, may be fractional, e.g.\n"
               "               2 or 0.05) with a short fade-out; default: the whole tune\n"
               "  --rate R     sample rate in Hz, %d-%d (default 44100)\n"
               "  --mono       one channel (the stereo mix folded down) instead of two\n"
               "  --stats      print length, level per section and a repeated-bar count\n"
               "  --help       show this help\n"
               "\n"
               "Exit status: 0 ok, 1 the file cannot be written, 2 bad arguments.\n",
               8000, 192000);
}

[[noreturn]] void badArgs(const std::string& msg) {
  std::fprintf(stderr, "compose: %s\n(try 'compose --help')\n", msg.c_str());
  std::exit(2);
}

bool parseNumber(const char* s, double* out) {
  if (!*s) return false;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = -1.0;  // < 0: the whole tune
  int rate = 44100;
  bool mono = false, stats = false;
  std::string outPath;
  bool haveOut = false, optionsDone = false;

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!optionsDone && (a == "--help" || a == "-h")) {
      usage(stdout);
      return 0;
    } else if (!optionsDone && (a == "--seconds" || a == "--rate")) {
      if (i + 1 >= argc) badArgs(a + " needs a value");
      double v;
      const char* val = argv[++i];
      if (!parseNumber(val, &v)) badArgs(a + ": '" + val + "' is not a number");
      if (a == "--seconds") {
        if (v <= 0.0) badArgs("--seconds must be greater than 0, got '" + std::string(val) + "'");
        seconds = v;
      } else {
        if (v != std::floor(v) || v < 8000 || v > 192000)
          badArgs("--rate must be a whole number of Hz from 8000 to 192000, got '" +
                  std::string(val) + "'");
        rate = static_cast<int>(v);
      }
    } else if (!optionsDone && a == "--mono") {
      mono = true;
    } else if (!optionsDone && a == "--stats") {
      stats = true;
    } else if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
      badArgs("unknown option '" + a + "'");
    } else {
      if (haveOut) badArgs("more than one output file given ('" + outPath + "' and '" + a + "')");
      if (a.empty()) badArgs("the output file name is empty");
      outPath = a;
      haveOut = true;
    }
  }
  if (!haveOut) badArgs("no output file given");

  // Check the clip length before spending time on rendering.
  const double fullSeconds = buildScore().bars * kBarSeconds + kTailSeconds;
  if (seconds > 0.0) {
    if (seconds > fullSeconds) {
      char msg[128];
      std::snprintf(msg, sizeof msg, "--seconds %g is longer than the tune (%.3f s)", seconds,
                    fullSeconds);
      badArgs(msg);
    }
    if (std::llround(seconds * rate) == 0) badArgs("--seconds is shorter than one sample");
  }

  const Rendered tune = renderTune(rate);
  size_t frames = tune.left.size();
  if (seconds > 0.0) frames = std::min(frames, static_cast<size_t>(std::llround(seconds * rate)));

  std::vector<std::vector<int16_t>> pcm(mono ? 1 : 2, std::vector<int16_t>(frames));
  // A clip ends with a short fade-out (a quarter of its length, at most 0.25 s).
  const size_t fade = seconds > 0.0 ? static_cast<size_t>(std::min(0.25, seconds / 4.0) * rate) : 0;
  for (size_t i = 0; i < frames; ++i) {
    double g = 1.0;
    if (fade > 0 && i + fade >= frames) g = double(frames - 1 - i) / fade;
    const double l = tune.left[i] * g, r = tune.right[i] * g;
    if (mono) {
      pcm[0][i] = toPcm(0.5 * (l + r));
    } else {
      pcm[0][i] = toPcm(l);
      pcm[1][i] = toPcm(r);
    }
  }

  std::string err;
  if (!writeWav(outPath, pcm, rate, &err)) {
    std::fprintf(stderr, "compose: cannot write '%s': %s\n", outPath.c_str(), err.c_str());
    return 1;
  }
  if (stats) printStats(tune, pcm, rate);
  return 0;
}
