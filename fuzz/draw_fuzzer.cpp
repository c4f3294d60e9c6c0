// libFuzzer harness for the drawing code: decodes each input into a surface shape and a list of
// drawing operations (primitives, font, balls, field and the frame's one-pass clear, scroller),
// runs them into a locked surface between two poisoned guard zones and checks after every
// operation that nothing outside the surface was touched and that pixels were touched as
// raster.h says. Built with -DTINDROVA_FUZZ=ON (fuzz/CMakeLists.txt) and run by fuzz/run.sh.
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/mathutil.h"
#include "core/random.h"
#include "core/polychar.h"
#include "core/raster.h"
#include "core/scene.h"

#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace {

constexpr size_t kGuardWords = 4096;         // guard zone on each side of the surface, in pixels
constexpr uint32_t kGuardTag = 0xA5000000;   // top byte of every guard word; colours never have it
constexpr size_t kMaxOps = 96;               // operations run per input at most
constexpr size_t kFullCheckWords = 1 << 16;  // surfaces up to this size get whole-surface checks

// Operation index, printed in failure messages.
size_t g_op = 0;
// Name of the operation being run, printed in failure messages.
const char* g_opName = "";
// True once the current input has drawn the field.
bool g_fieldDrawn = false;

[[noreturn]] void Fail(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::fprintf(stderr, "\n*** draw_fuzzer: op %zu (%s): ", g_op, g_opName);
  std::vfprintf(stderr, fmt, args);
  std::fprintf(stderr, "\n  surface %dx%d, pitch %d\n", Scene.BufferWidth, Scene.BufferHeight,
               Scene.RowTable[1]);
  va_end(args);
  std::abort();
}

// Reads the input front to back; past its end every read gives zeros.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() {
    const uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | Byte() << 8);
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | static_cast<uint32_t>(U16()) << 16;
  }
  uint64_t U64() {
    const uint64_t lo = U32();
    return lo | static_cast<uint64_t>(U32()) << 32;
  }

  // A coordinate: mostly near the surface, sometimes anywhere in 32 bits or a boundary value.
  int32_t Coord() {
    static const int32_t kSpecial[] = {0,
                                       -1,
                                       1,
                                       799,
                                       800,
                                       599,
                                       600,
                                       1199,
                                       1200,
                                       1201,
                                       32767,
                                       32768,
                                       -32768,
                                       65535,
                                       65536,
                                       std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::min() + 1,
                                       std::numeric_limits<int32_t>::max(),
                                       std::numeric_limits<int32_t>::max() - 1,
                                       1 << 30,
                                       -(1 << 30)};
    const uint8_t tag = Byte();
    switch (tag & 3) {
      case 0:
        return static_cast<int8_t>(Byte());
      case 1:
        return static_cast<int16_t>(U16());
      case 2:
        return static_cast<int32_t>(U32());
      default: {
        const int32_t base = kSpecial[(tag >> 2) % (sizeof kSpecial / sizeof kSpecial[0])];
        return static_cast<int32_t>(static_cast<uint32_t>(base) + static_cast<int8_t>(Byte()));
      }
    }
  }

  // A circle centre within +-100000.
  int32_t Centre() {
    const int32_t v = Coord();
    return v % 100001;
  }

  // A scale or ball coordinate: small values, special values (zero, tiny, huge, infinite, NaN) or
  // any bit pattern.
  double Real() {
    static const double kSpecial[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      0.5,
                                      15.0,
                                      40.0,
                                      -15.0,
                                      -40.0,
                                      1e-300,
                                      -1e-300,
                                      5e-324,
                                      1e300,
                                      -1e300,
                                      std::numeric_limits<double>::max(),
                                      -std::numeric_limits<double>::max(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      2147483647.0,
                                      2147483648.0,
                                      -2147483649.0,
                                      4611686018427387904.0,
                                      9223372036854775808.0,
                                      1.8446744073709552e19,
                                      -1e19,
                                      1e9,
                                      400.0,
                                      399.5,
                                      0.49999999999999994};
    const uint8_t tag = Byte();
    switch (tag & 3) {
      case 0:
        return static_cast<int8_t>(Byte()) / 4.0;
      case 1:
        return kSpecial[(tag >> 2) % (sizeof kSpecial / sizeof kSpecial[0])];
      case 2: {
        const uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      default:
        return static_cast<int16_t>(U16()) / 16.0;
    }
  }

  // A colour; never one a guard word can hold, so any write into a guard shows.
  uint32_t Color() {
    uint32_t c = U32();
    if ((c & 0xFF000000) == kGuardTag) c ^= 0x01000000;
    return c;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// What an operation may do to one pixel of the surface.
enum Mark : uint8_t {
  kMustNot = 0,  // outside the pixels the operation addresses
  kMay = 1,      // the operation may or may not write it
  kMust = 2,     // the operation must write it
};

// One heap block: guard | surface | guard. The guards are poisoned for AddressSanitizer between
// checks, so any read or write of them by the drawing code is reported where it happens; their
// contents are compared after every operation as well.
class Surface {
 public:
  Surface(int32_t width, int32_t height, int32_t pitch)
      : width_(width),
        height_(height),
        pitch_(pitch),
        words_(static_cast<size_t>(pitch) * static_cast<size_t>(height)),
        block_(Storage()) {
    // the block is kept from input to input: allocating the large surface anew every time
    // would cost more than running most inputs
    if (block_.size() < kGuardWords * 2 + words_) block_.resize(kGuardWords * 2 + words_);
    Unpoison();
    const std::vector<uint32_t>& pattern = GuardPattern();
    std::copy(pattern.begin(), pattern.begin() + kGuardWords, block_.begin());
    std::copy(pattern.begin() + kGuardWords, pattern.end(), block_.begin() + kGuardWords + words_);
    Scene.BufferWidth = width;
    Scene.BufferHeight = height;
    FillRowTable(pitch * 4);
    Scene.NeedRowTable = false;
    if (fullCheck()) marks_.resize(words_);
    Poison();
  }
  ~Surface() { Unpoison(); }
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  uint32_t* buf() { return block_.data() + kGuardWords; }
  size_t words() const { return words_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t pitch() const { return pitch_; }
  bool fullCheck() const { return words_ <= kFullCheckWords; }
  // Rows beyond the row table's last entry cannot be described exactly (see Classify).
  bool tall() const { return height_ > kRowTableSize - 1; }

  void CheckGuards() {
    Unpoison();
    const std::vector<uint32_t>& pattern = GuardPattern();
    const size_t bytes = kGuardWords * 4;
    if (std::memcmp(block_.data(), pattern.data(), bytes) != 0 ||
        std::memcmp(block_.data() + kGuardWords + words_, pattern.data() + kGuardWords, bytes) !=
            0) {
      for (size_t i = 0; i < kGuardWords; ++i) {
        if (block_[i] != pattern[i])
          Fail("guard before the surface changed %zu pixels before it: 0x%08x", kGuardWords - i,
               block_[i]);
        const size_t j = kGuardWords + words_ + i;
        if (block_[j] != pattern[kGuardWords + i])
          Fail("guard after the surface changed at %zu pixels past it: 0x%08x", i, block_[j]);
      }
    }
    Poison();
  }

  // Makes every write of `color` visible (no pixel holds it beforehand) and keeps a copy.
  void Prepare(uint32_t color) {
    uint32_t* p = buf();
    for (size_t i = 0; i < words_; ++i)
      if (p[i] == color) p[i] = color ^ 1u;
    snapshot_.assign(p, p + words_);
  }

  // Every pixel that changed since Prepare holds one of the given colours.
  void CheckOnlyColors(uint32_t a, uint32_t b) const {
    const uint32_t* p = block_.data() + kGuardWords;
    for (size_t i = 0; i < words_; ++i)
      if (p[i] != snapshot_[i] && p[i] != a && p[i] != b)
        Fail("pixel %zu changed to 0x%08x, not the colour drawn (0x%08x)", i, p[i], a);
  }

  bool Unchanged() const {
    return std::equal(snapshot_.begin(), snapshot_.end(), block_.data() + kGuardWords);
  }
  bool SnapshotHolds(uint32_t color) const {
    return std::find(snapshot_.begin(), snapshot_.end(), color) != snapshot_.end();
  }

  // Where (x, y) lands, as raster.h describes it: kMust when the pixel is addressable, kMustNot
  // when it is not. Rows past the row table's end (tall surfaces only) and pixels the row table
  // cannot reach there give kMay. *index gets the pixel's index when it is inside the surface.
  Mark Classify(int64_t x, int64_t y, int64_t* index) const {
    if (y < 0 || y >= height_) return kMustNot;
    const int64_t i = y * pitch_ + x;  // RowTable[y] + x
    if (i < 0 || i >= static_cast<int64_t>(words_)) return kMustNot;
    *index = i;
    if (!tall()) return kMust;
    const int64_t rows = kRowTableSize - 1;
    return y < rows && i < rows * pitch_ ? kMust : kMay;
  }

  void ClearMarks() { std::fill(marks_.begin(), marks_.end(), kMustNot); }
  void MarkPixel(int64_t x, int64_t y, Mark m) {
    int64_t i;
    const Mark c = Classify(x, y, &i);
    if (c != kMustNot) marks_[i] = std::max<uint8_t>(marks_[i], std::min(c, m));
  }
  // Pixels x1..x2 of row y (may wrap into neighbouring rows). Every index inside the surface
  // on an existing row is addressable, so only tall surfaces need each pixel classified.
  void MarkSpan(int64_t x1, int64_t x2, int64_t y, Mark m) {
    if (y < 0 || y >= height_ || x1 > x2) return;
    const int64_t lo = std::max<int64_t>(y * pitch_ + x1, 0);
    const int64_t hi = std::min<int64_t>(y * pitch_ + x2, static_cast<int64_t>(words_) - 1);
    if (m == kMay || !tall()) {
      for (int64_t i = lo; i <= hi; ++i) marks_[i] = std::max<uint8_t>(marks_[i], m);
    } else {
      for (int64_t i = lo; i <= hi; ++i) MarkPixel(i - y * pitch_, y, m);
    }
  }
  // Every pixel whose coordinates lie in the box (inclusive) may be written. The rows' index
  // ranges only move forward, so each index is visited once.
  void MarkBox(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const int64_t xlo = std::min(x1, x2), xhi = std::max(x1, x2);
    const int64_t ylo = std::max<int64_t>(std::min(y1, y2), 0);
    const int64_t yhi = std::min<int64_t>(std::max(y1, y2), height_ - 1);
    int64_t done = -1;  // indices up to here are marked
    for (int64_t y = ylo; y <= yhi; ++y) {
      const int64_t lo = std::max<int64_t>({y * pitch_ + xlo, 0, done + 1});
      const int64_t hi = std::min<int64_t>(y * pitch_ + xhi, static_cast<int64_t>(words_) - 1);
      for (int64_t i = lo; i <= hi; ++i) marks_[i] = std::max<uint8_t>(marks_[i], kMay);
      done = std::max(done, hi);
    }
  }

  // With Prepare before the operation: a pixel holds `color` exactly when it was written.
  void CheckMarks(uint32_t color, const char* what) const {
    const uint32_t* p = block_.data() + kGuardWords;
    for (size_t i = 0; i < words_; ++i) {
      const bool written = p[i] == color;
      if (written && marks_[i] == kMustNot)
        Fail("%s wrote pixel %zu (x %zu, y %zu), which it does not address", what, i, i % pitch_,
             i / pitch_);
      if (!written && marks_[i] == kMust)
        Fail("%s did not write pixel %zu (x %zu, y %zu)", what, i, i % pitch_, i / pitch_);
      if (!written && p[i] != snapshot_[i])
        Fail("%s changed pixel %zu to 0x%08x, not its colour 0x%08x", what, i, p[i], color);
    }
  }

  // The pixel at (x, y) must hold `color` when it is addressable.
  void CheckDrawn(int64_t x, int64_t y, uint32_t color, const char* what) {
    int64_t i;
    if (Classify(x, y, &i) != kMust) return;
    Unpoison();
    const uint32_t v = buf()[i];
    Poison();
    if (v != color)
      Fail("%s: pixel (%lld, %lld) holds 0x%08x, not 0x%08x", what, static_cast<long long>(x),
           static_cast<long long>(y), v, color);
  }

 private:
  // Both guards' contents, the leading one first: the tag and a scrambled position.
  static const std::vector<uint32_t>& GuardPattern() {
    static const std::vector<uint32_t> pattern = [] {
      std::vector<uint32_t> p(kGuardWords * 2);
      for (size_t i = 0; i < p.size(); ++i)
        p[i] = kGuardTag | ((static_cast<uint32_t>(i) * 2654435761u) >> 8);
      return p;
    }();
    return pattern;
  }
  void Poison() {
    ASAN_POISON_MEMORY_REGION(block_.data(), kGuardWords * 4);
    // the trailing guard and whatever the block holds past it
    ASAN_POISON_MEMORY_REGION(block_.data() + kGuardWords + words_,
                              (block_.size() - kGuardWords - words_) * 4);
  }
  void Unpoison() { ASAN_UNPOISON_MEMORY_REGION(block_.data(), block_.size() * 4); }

  int32_t width_, height_, pitch_;
  size_t words_;
  static std::vector<uint32_t>& Storage() {
    static std::vector<uint32_t> storage;  // the block behind every surface, grown as needed
    return storage;
  }

  std::vector<uint32_t>& block_;  // Storage(): guard | surface | guard, then unused words
  std::vector<uint32_t> snapshot_;
  std::vector<uint8_t> marks_;
};

// The operations an input can ask for; its byte modulo kOpCount picks one.
enum Op : uint8_t {
  kPutPixel,
  kGetPixel,
  kHLine,
  kVLine,
  kLine,
  kLineSlope,
  kLineFlat,
  kLineSteep,
  kFillCircleSmall,
  kFillCircleAny,
  kCircleHit,
  kDrawChar,
  kStepBall,
  kDrawScroller,
  kDrawField,
  kFillAll,
  kSetPixel,
  kOpCount
};

// Each operation's name for failure messages, in Op order.
const char* const kOpNames[kOpCount] = {"PutPixel",   "GetPixel",          "HLine",     "VLine",
                                        "Line",       "LineSlope",         "LineFlat",  "LineSteep",
                                        "FillCircle", "FillCircle(any r)", "CircleHit", "DrawChar",
                                        "StepBall",   "DrawScroller",      "DrawField", "fill",
                                        "set pixel"};

void RunLine(Op op, Reader& in, Surface& s) {
  const int32_t x1 = in.Coord(), y1 = in.Coord(), x2 = in.Coord(), y2 = in.Coord();
  const uint32_t c = in.Color();
  if (s.fullCheck()) s.Prepare(c);
  switch (op) {
    case kLine:
      Line(x1, y1, x2, y2, s.buf(), c);
      break;
    case kLineSlope:
      // only ever handed segments that are neither level nor upright (Line sends those to the
      // spans); the others go the way Line sends them
      if (x1 != x2 && y1 != y2)
        LineSlope(x1, y1, x2, y2, s.buf(), c);
      else
        Line(x1, y1, x2, y2, s.buf(), c);
      break;
    case kLineFlat:
      LineFlat(x1, y1, x2, y2, s.buf(), c);
      break;
    default:
      LineSteep(x1, y1, x2, y2, s.buf(), c);
      break;
  }
  s.CheckGuards();
  // A whole segment reaches both end points; segments longer than 65536 pixels choose their
  // stepping from a 16.16 slope, so a nearly diagonal one may stop one step short.
  const int64_t adx = std::abs(static_cast<int64_t>(x1) - x2);
  const int64_t ady = std::abs(static_cast<int64_t>(y1) - y2);
  const bool whole = (op == kLine || op == kLineSlope) && adx <= 65536 && ady <= 65536;
  if (s.fullCheck()) {
    s.ClearMarks();
    s.MarkBox(x1, y1, x2, y2);
    if (whole) {
      s.MarkPixel(x1, y1, kMust);
      s.MarkPixel(x2, y2, kMust);
    }
    s.CheckMarks(c, kOpNames[op]);
  } else if (whole) {
    s.CheckDrawn(x1, y1, c, kOpNames[op]);
    s.CheckDrawn(x2, y2, c, kOpNames[op]);
  }
}

void RunOp(Op op, Reader& in, Surface& s) {
  uint32_t* const buf = s.buf();
  switch (op) {
    case kPutPixel: {
      const int32_t x = in.Coord(), y = in.Coord();
      const uint32_t c = in.Color();
      if (s.fullCheck()) s.Prepare(c);
      PutPixel(x, y, buf, c);
      s.CheckGuards();
      if (s.fullCheck()) {
        s.ClearMarks();
        s.MarkPixel(x, y, kMust);
        s.CheckMarks(c, "PutPixel");
      } else {
        s.CheckDrawn(x, y, c, "PutPixel");
      }
      break;
    }
    case kGetPixel: {
      const int32_t x = in.Coord(), y = in.Coord();
      if (s.fullCheck()) s.Prepare(0);
      const uint32_t got = GetPixel(x, y, buf);
      s.CheckGuards();
      int64_t i = -1;
      const Mark m = s.Classify(x, y, &i);
      const uint32_t held = i >= 0 ? buf[i] : 0;
      if (m == kMustNot && got != 0)
        Fail("GetPixel(%d, %d) outside the surface gave 0x%08x, not 0", x, y, got);
      if (m == kMust && got != held)
        Fail("GetPixel(%d, %d) gave 0x%08x; pixel %lld holds 0x%08x", x, y, got,
             static_cast<long long>(i), held);
      if (m == kMay && got != 0 && got != held)
        Fail("GetPixel(%d, %d) gave 0x%08x, neither 0 nor the pixel", x, y, got);
      if (s.fullCheck() && !s.Unchanged()) Fail("GetPixel(%d, %d) changed the surface", x, y);
      break;
    }
    case kHLine:
    case kVLine: {
      const int32_t a = in.Coord(), b = in.Coord(), d = in.Coord();
      const uint32_t c = in.Color();
      if (s.fullCheck()) s.Prepare(c);
      if (op == kHLine)
        HLine(a, b, d, buf, c);
      else
        VLine(a, b, d, buf, c);
      s.CheckGuards();
      if (s.fullCheck()) {
        s.ClearMarks();
        if (op == kHLine) {
          s.MarkSpan(std::min(a, d), std::max(a, d), b, kMust);
        } else {
          const int64_t lo = std::max<int64_t>(std::min(b, d), 0);
          const int64_t hi = std::min<int64_t>(std::max(b, d), s.height() - 1);
          for (int64_t y = lo; y <= hi; ++y) s.MarkPixel(a, y, kMust);
        }
        s.CheckMarks(c, kOpNames[op]);
      }
      break;
    }
    case kLine:
    case kLineSlope:
    case kLineFlat:
    case kLineSteep:
      RunLine(op, in, s);
      break;
    case kFillCircleSmall:
    case kFillCircleAny: {
      const int32_t cx = in.Centre(), cy = in.Centre();
      int32_t r = in.Byte();
      // Any radius on a small surface. A disc wider than the surface has every one of its rows
      // write the rest of the surface (spans wrap), so on the large ones it stays within
      // +-255 to keep an input under the time limit.
      if (op == kFillCircleAny) {
        r = in.Coord();
        if (s.words() > 64 * 72) r %= 256;
      }
      const uint32_t c = in.Color();
      if (s.fullCheck()) s.Prepare(c);
      FillCircle(cx, cy, r, buf, c);
      s.CheckGuards();
      if (s.fullCheck()) {
        s.ClearMarks();
        if (r >= 0) {
          s.MarkBox(static_cast<int64_t>(cx) - r, static_cast<int64_t>(cy) - r,
                    static_cast<int64_t>(cx) + r, static_cast<int64_t>(cy) + r);
          s.MarkPixel(cx, cy, kMust);
        }
        s.CheckMarks(c, "FillCircle");
      } else if (r >= 0) {
        s.CheckDrawn(cx, cy, c, "FillCircle");
      }
      break;
    }
    case kCircleHit: {
      const int32_t cx = in.Centre(), cy = in.Centre();
      const uint8_t rb = in.Byte();
      const int32_t r = (in.Byte() & 7) == 0 ? -static_cast<int32_t>(rb) : rb;
      const uint32_t draw = in.Color();
      const uint32_t hitColor = (in.Byte() & 1) ? 0xFFFFFF : in.Color();
      if (s.fullCheck()) s.Prepare(draw);
      const bool hit = CircleHit(cx, cy, r, buf, draw, hitColor);
      s.CheckGuards();
      if (s.fullCheck()) {
        const int64_t ar = std::abs(static_cast<int64_t>(r));
        s.ClearMarks();
        s.MarkBox(cx - ar, cy - ar, cx + ar, cy + ar);
        s.CheckMarks(draw, "CircleHit");
        if (hit && hitColor != 0 && hitColor != draw && !s.SnapshotHolds(hitColor))
          Fail("CircleHit reported a hit on 0x%08x, which no pixel held", hitColor);
      }
      break;
    }
    case kDrawChar: {
      const int32_t x = in.Coord(), y = in.Coord();
      const uint8_t ch = in.Byte();
      const double xs = in.Real(), ys = in.Real();
      const uint32_t c = in.Color();
      if (s.fullCheck()) s.Prepare(c);
      DrawChar(x, y, ch, xs, ys, c, buf);
      s.CheckGuards();
      if (s.fullCheck()) {
        s.CheckOnlyColors(c, c);
        if (SpecialIndex(ch) == 0xFF &&
            !((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')) &&
            !s.Unchanged())
          Fail("DrawChar drew byte 0x%02x, which the font does not hold", ch);
      }
      break;
    }
    case kStepBall: {
      TBall ball;
      ball.X = in.Real();
      ball.Y = in.Real();
      ball.VX = in.Real();
      ball.VY = in.Real();
      ball.Radius = in.Byte();
      ball.Color = in.Color();
      Scene.FrameCount = static_cast<int64_t>(in.U64());
      Scene.RandSeed = in.U32();
      const TBall before = ball;
      if (s.fullCheck()) s.Prepare(ball.Color);
      Scene.SurfacePtr = buf;
      StepBall(ball);
      Scene.SurfacePtr = nullptr;
      s.CheckGuards();
      if (s.fullCheck()) {
        // the outline and the disc both lie in the ball's box; a respawn draws nothing
        const int64_t cx = static_cast<int32_t>(Round(before.X));
        const int64_t cy = static_cast<int32_t>(Round(before.Y));
        const int64_t r = before.Radius;
        s.ClearMarks();
        s.MarkBox(cx - r, cy - r, cx + r, cy + r);
        s.CheckMarks(before.Color, "StepBall");
      }
      if (ball.Radius != before.Radius && ball.Radius != 20 &&
          !(before.Radius > 2 && ball.Radius == before.Radius - 2))
        Fail("StepBall took the radius from %d to %d", before.Radius, ball.Radius);
      if (ball.Radius == 20 && before.Radius != 20 && before.Radius != 22 && ball.Color == 0xFFFFFF)
        Fail("StepBall respawned a white ball");
      if (!std::isnan(ball.X) && (ball.X < 0 || ball.X > s.width() - 1))
        Fail("StepBall left x at %g", ball.X);
      if (!std::isnan(ball.Y) && (ball.Y < 0 || ball.Y > s.height() - 1))
        Fail("StepBall left y at %g", ball.Y);
      break;
    }
    case kDrawScroller: {
      Scene.FrameCount = static_cast<int64_t>(in.U64());
      if (s.fullCheck()) s.Prepare(0xFFFFFF);
      Scene.SurfacePtr = buf;
      DrawScroller();
      Scene.SurfacePtr = nullptr;
      s.CheckGuards();
      if (s.fullCheck()) {
        // 31 cells 20 pixels apart, shifted up to 16 either way, 15 pixels a grid step; the
        // tallest glyphs span y 10..70
        s.ClearMarks();
        s.MarkBox(84, 10, 746, 70);
        s.CheckMarks(0xFFFFFF, "DrawScroller");
      }
      break;
    }
    case kDrawField: {
      // always the same picture: a second one in an input would only cost time
      if (g_fieldDrawn) break;
      g_fieldDrawn = true;
      {
        // The frame's one pass first: on this surface it must leave what a black fill and the
        // field's spans leave. The picture before it is put back for the spans' own checks.
        std::vector<uint32_t> before(buf, buf + s.words());
        ClearAndDrawField(buf, s.pitch() * 4, static_cast<uint32_t>(s.height()));
        s.CheckGuards();
        std::vector<uint32_t> onePass(buf, buf + s.words());
        std::fill(buf, buf + s.words(), 0u);
        DrawField(buf);
        s.CheckGuards();
        const auto differ = std::mismatch(onePass.begin(), onePass.end(), buf);
        if (differ.first != onePass.end())
          Fail("ClearAndDrawField left pixel %zu at 0x%08x, a clear and DrawField 0x%08x",
               static_cast<size_t>(differ.first - onePass.begin()), *differ.first, *differ.second);
        std::copy(before.begin(), before.end(), buf);
      }
      if (s.fullCheck()) s.Prepare(0xFFFFFF);
      DrawField(buf);
      s.CheckGuards();
      if (s.fullCheck()) {
        s.ClearMarks();
        s.MarkBox(0, 0, 799, 599);
        s.CheckMarks(0xFFFFFF, "DrawField");
      }
      break;
    }
    case kFillAll: {
      const uint32_t c = (in.Byte() & 1) ? 0xFFFFFF : in.Color();
      std::fill(buf, buf + s.words(), c);
      s.CheckGuards();
      break;
    }
    case kSetPixel: {
      const uint32_t lo = in.U16();
      const uint32_t i = lo | static_cast<uint32_t>(in.Byte()) << 16;
      const uint32_t c = (in.Byte() & 1) ? 0xFFFFFF : in.Color();
      buf[i % s.words()] = c;
      s.CheckGuards();
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  // Shape: mostly a small surface, one input in eight the real 800 x 600, one in eight a narrow
  // one taller than the row table reaches.
  const uint8_t mode = in.Byte();
  const uint8_t a = in.Byte(), b = in.Byte(), extra = in.Byte() % 9;
  int32_t width, height;
  switch (mode & 7) {
    case 0:
      width = 800;
      height = 600;
      break;
    case 1:
      width = 1 + a % 4;
      height = kRowTableSize - 101 + b;
      break;
    default:
      width = 1 + a % 64;
      height = 1 + b % 64;
      break;
  }
  Surface surface(width, height, width + extra);
  // start from a white-and-black picture so that balls have something to hit
  const uint32_t fill = (mode & 8) ? 0xFFFFFF : 0;
  std::fill(surface.buf(), surface.buf() + surface.words(), fill);

  g_fieldDrawn = false;
  for (g_op = 0; g_op < kMaxOps && !in.Empty(); ++g_op) {
    const Op op = static_cast<Op>(in.Byte() % kOpCount);
    g_opName = kOpNames[op];
    RunOp(op, in, surface);
  }
  return 0;
}
