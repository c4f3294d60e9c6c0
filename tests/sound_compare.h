// Test helper: a tune decoded by the demo's own music pipeline, and a recording of a sound
// server's monitor compared with it. The comparison walks the tune in blocks and finds each
// loud block in the recordings (by normalised correlation, at the offset the blocks before it
// were found at, or else at one of the offsets where the whole tune correlates best with the
// recording, when the tune goes on from there); a block found nowhere is missing. Also the runs of
// digital silence in a recording (a player that ran dry). Used by the PipeWire test, the sound
// table and the dropout benchmark.
#pragma once
#include <algorithm>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "run_program.h"
#include "services/music/decoder.h"
#include "services/music/musicfile.h"

// Interleaved stereo 16-bit samples at one rate, and where the sound in them lies.
struct Sound {
  long rate = 44100;
  std::vector<int16_t> samples;
  size_t Frames() const { return samples.size() / 2; }
  bool Silent(size_t frame) const { return samples[2 * frame] == 0 && samples[2 * frame + 1] == 0; }
  double Seconds() const { return static_cast<double>(Frames()) / rate; }
  // The first and last frame that is not digital silence (first > last: none).
  void Span(size_t* first, size_t* last) const {
    *first = 1;
    *last = 0;
    for (size_t i = 0; i < Frames(); ++i)
      if (!Silent(i)) {
        if (*first > *last) *first = i;
        *last = i;
      }
  }
  // Runs of `minMs` or more of digital silence between the first and the last sound, in ms.
  std::vector<double> Gaps(double minMs = 3) const {
    std::vector<double> gaps;
    size_t first = 0, last = 0, run = 0;
    Span(&first, &last);
    const size_t least = static_cast<size_t>(minMs * rate / 1000);
    for (size_t i = first; i <= last && first <= last; ++i) {
      if (Silent(i)) {
        ++run;
        continue;
      }
      if (run >= least) gaps.push_back(run * 1000.0 / rate);
      run = 0;
    }
    return gaps;
  }
};

inline Sound ReadRecording(const std::string& path, long rate = 44100) {
  Sound s;
  s.rate = rate;
  const std::string bytes = ReadWholeFile(path);
  s.samples.resize(bytes.size() / 4 * 2);
  std::memcpy(s.samples.data(), bytes.data(), s.samples.size() * 2);
  return s;
}

// The tune in `path` decoded by the demo's own music pipeline (stereo only); empty samples, and
// the reason in *error, when it cannot be.
inline Sound DecodeTune(const std::string& path, std::string* error) {
  Sound s;
  music::TMusicFile file;
  int openErrno = 0;
  if (!music::OpenMusicFile(path, &file, error, &openErrno)) return s;
  std::unique_ptr<music::TMusicDecoder> decoder = music::OpenMusicStream(file, error);
  if (decoder && decoder->Channels() == 2) {
    s.rate = decoder->Rate();
    std::vector<uint8_t> chunk(1 << 16);
    for (int empty = 0; empty < 16;) {
      size_t done = 0;
      const music::TDecodeStatus status = decoder->Decode(chunk.data(), chunk.size(), &done);
      const auto* p = reinterpret_cast<const int16_t*>(chunk.data());
      s.samples.insert(s.samples.end(), p, p + done / 2);
      if (status == music::TDecodeStatus::Finished) break;
      empty = done == 0 ? empty + 1 : 0;
    }
  } else if (decoder) {
    *error = "not stereo";
  }
  decoder.reset();
  music::CloseMusicFile(&file);
  return s;
}

namespace sound_compare {

// In-place radix-2 FFT of a power-of-two length; `inverse` without the 1/n.
inline void Fft(std::vector<std::complex<double>>& a, bool inverse) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2 * M_PI / static_cast<double>(len) * (inverse ? 1 : -1);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// Mono (left plus right) as doubles.
inline std::vector<double> Mono(const Sound& s) {
  std::vector<double> m(s.Frames());
  for (size_t i = 0; i < m.size(); ++i) m[i] = s.samples[2 * i] + s.samples[2 * i + 1];
  return m;
}

// Every other frame of `x` averaged over four: a quarter of the rate, for the coarse search.
inline std::vector<double> Quarter(const std::vector<double>& x) {
  std::vector<double> q(x.size() / 4);
  for (size_t i = 0; i < q.size(); ++i)
    q[i] = x[4 * i] + x[4 * i + 1] + x[4 * i + 2] + x[4 * i + 3];
  return q;
}

// For each stretch of `chunk` tune frames, up to `count` offsets d (recording frame = tune frame
// + d, to 4 frames) where that stretch correlates best with the recording, best first, at least
// `apart` frames from each other: where each part of the tune may have been played.
inline std::vector<std::vector<long>> BestOffsets(const std::vector<double>& tune,
                                                  const std::vector<double>& heard, size_t chunk,
                                                  size_t count, long apart) {
  const std::vector<double> t = Quarter(tune), h = Quarter(heard);
  const size_t c = chunk / 4;
  size_t n = 1;
  while (n < h.size() + c) n <<= 1;
  std::vector<std::complex<double>> H(n), T(n);
  for (size_t i = 0; i < h.size(); ++i) H[i] = h[i];
  Fft(H, false);
  std::vector<std::vector<long>> best;
  for (size_t from = 0; from < t.size(); from += c) {
    std::fill(T.begin(), T.end(), 0);
    for (size_t i = 0; i < c && from + i < t.size(); ++i) T[i] = t[from + i];
    Fft(T, false);
    for (size_t i = 0; i < n; ++i) T[i] = H[i] * std::conj(T[i]);
    Fft(T, true);
    // T[k] = sum_i h[k + i] * t[from + i]: the stretch at recording (quarter) frame k
    std::vector<std::pair<double, long>> peaks;
    // (k from -c: the recording may have begun after the tune; T wraps around)
    for (long k = -static_cast<long>(c); k < static_cast<long>(h.size()); ++k)
      peaks.push_back({T[static_cast<size_t>(k < 0 ? k + static_cast<long>(n) : k)].real(),
                       4 * (k - static_cast<long>(from))});
    const size_t keep = std::min(peaks.size(), count * 64);
    std::partial_sort(peaks.begin(), peaks.begin() + static_cast<long>(keep), peaks.end(),
                      [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<long> offsets;
    for (size_t i = 0; i < keep && offsets.size() < count; ++i) {
      bool near = false;
      for (long d : offsets) near |= std::labs(d - peaks[i].second) < apart;
      if (!near) offsets.push_back(peaks[i].second);
    }
    best.push_back(offsets);
  }
  return best;
}

}  // namespace sound_compare

// How a tune was heard in one or more recordings of the same run.
struct Hearing {
  static constexpr size_t kBlock = 1024;  // tune frames compared at once (23 ms at 44.1 kHz)
  size_t loud = 0, heard = 0;             // loud blocks of the tune, and those found
  // Runs of loud blocks found nowhere: where in the tune they start and how long they are (s).
  struct Missing {
    double at, seconds;
  };
  std::vector<Missing> missing;
  double MissingSeconds() const {
    double s = 0;
    for (const Missing& m : missing) s += m.seconds;
    return s;
  }
  std::string Describe() const {
    std::string out =
        std::to_string(heard) + " of " + std::to_string(loud) + " loud 23 ms blocks heard";
    for (const Missing& m : missing)
      out += "; missing " + std::to_string(static_cast<int>(m.seconds * 1000)) + " ms from " +
             std::to_string(static_cast<int>(m.at * 1000)) + " ms into the tune";
    return out;
  }
};

// The most that may be missing where the server itself loses blocks (s): what a plain player
// (bench/sound_peer) missed under the same condition, `peer`, and one device buffer of the
// demo's (4096 frames at `rate`).
inline double PlainPlayerBound(const Hearing& peer, long rate) {
  return peer.MissingSeconds() + 4096.0 / static_cast<double>(rate);
}

// Finds each loud block of `tune` in `recordings` (same rate). A block is found where its
// normalised correlation with the recording is at least 0.9 and its level within a factor of two
// of the tune's, at an offset at most `track` frames from where the block before it was found, or
// at most `track` from one of the offsets where the stretch of the tune it lies in correlates best.
inline Hearing Compare(const Sound& tune, const std::vector<Sound>& recordings, long track = 48) {
  using sound_compare::Mono;
  const size_t B = Hearing::kBlock;
  const std::vector<double> t = Mono(tune);
  std::vector<std::vector<double>> r;
  const size_t kChunk = 16384;
  std::vector<std::vector<std::vector<long>>> candidates;  // per recording, per chunk of the tune
  for (const Sound& s : recordings) {
    r.push_back(Mono(s));
    candidates.push_back(sound_compare::BestOffsets(t, r.back(), kChunk, 6, 400));
  }
  std::vector<long> last(recordings.size(),
                         LONG_MIN);  // where the last found block was, per recording
  // correlation of tune block `from` at offset d in recording k; level ratio in *gain
  auto match = [&](size_t k, size_t from, long d) {
    const long at = static_cast<long>(from) + d;
    if (at < 0 || at + static_cast<long>(B) > static_cast<long>(r[k].size())) return false;
    double tt = 0, rr = 0, tr = 0;
    for (size_t i = 0; i < B; ++i) {
      const double x = t[from + i], y = r[k][static_cast<size_t>(at) + i];
      tt += x * x;
      rr += y * y;
      tr += x * y;
    }
    return rr > 0 && tr / std::sqrt(tt * rr) >= 0.9 && rr > tt / 4 && rr < tt * 4;
  };
  Hearing h;
  bool inGap = false;
  for (size_t from = 0; from + B <= t.size(); from += B) {
    double energy = 0;
    for (size_t i = 0; i < B; ++i) energy += t[from + i] * t[from + i];
    if (std::sqrt(energy / B) < 600) continue;  // quiet: below about -40 dB, not judged
    ++h.loud;
    bool found = false;
    for (size_t k = 0; k < r.size() && !found; ++k)
      if (last[k] != LONG_MIN) {
        for (long e = 0; e <= track && !found; ++e)
          for (long d : {last[k] + e, last[k] - e})
            if (!found && match(k, from, d)) {
              last[k] = d;
              found = true;
            }
      }
    // the offsets found for this stretch of the tune and the stretches beside it. A player that
    // goes on elsewhere in the tune plays on from there (a device buffer is four blocks): a block
    // found at a new offset counts only where the two after it are found there too. Alone, it is
    // a passage that sounds like another (the tune repeats its bars) heard in place of a lost one.
    auto goesOn = [&](size_t k, long d) {
      for (size_t next = from + B; next < from + 3 * B && next + B <= t.size(); next += B) {
        bool there = false;
        for (long e = 0; e <= track && !there; ++e)
          there = match(k, next, d + e) || match(k, next, d - e);
        if (!there) return false;
      }
      return true;
    };
    for (size_t k = 0; k < r.size() && !found; ++k) {
      const size_t chunk = std::min(from / kChunk, candidates[k].size() - 1);
      for (size_t near = chunk > 0 ? chunk - 1 : 0;
           near <= chunk + 1 && near < candidates[k].size() && !found; ++near)
        for (long c : candidates[k][near]) {
          for (long e = 0; e <= track && !found; ++e)
            for (long d : {c + e, c - e})
              if (!found && match(k, from, d) && goesOn(k, d)) {
                last[k] = d;
                found = true;
              }
          if (found) break;
        }
    }
    if (found) {
      ++h.heard;
      inGap = false;
      continue;
    }
    const double at = static_cast<double>(from) / tune.rate,
                 len = static_cast<double>(B) / tune.rate;
    if (inGap)
      h.missing.back().seconds += len;
    else
      h.missing.push_back({at, len});
    inGap = true;
  }
  return h;
}
