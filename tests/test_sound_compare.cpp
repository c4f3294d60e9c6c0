// The sound tests' yardstick (sound_compare.h) on recordings made by hand from the decoded tune
// stretch the sound table plays: one played whole, ones with a stretch gone silent or skipped
// (the player went on later in the tune), anywhere in it, the first second and a half included.
// Offline: no sound server, no real time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music_fixtures.h"
#include "sound_compare.h"

#ifndef TINDROVA_TUNE
#error "TINDROVA_TUNE must point at the shipped tindrova.mp3"
#endif

namespace {

// The table's four seconds from the first verse, decoded as the demo decodes them.
const Sound& Stretch() {
  static const Sound tune = [] {
    Sound s;
    const std::string stretch = music_fixtures::VerseStretch(ReadWholeFile(TINDROVA_TUNE));
    if (stretch.empty()) return s;
    const std::string dir = MakeTempDir("soundcompare");
    WriteWholeFile(dir + "/stretch.mp3", stretch);
    std::string error;
    s = DecodeTune(dir + "/stretch.mp3", &error);
    return s;
  }();
  return tune;
}

// The tune as a player with a fault would have it recorded: `lead` seconds of silence first
// (the recorder started before the player), then the tune with [from, from + seconds) either
// silent or left out.
Sound Recorded(double from, double seconds, bool skipped, double lead = 0.25) {
  const Sound& t = Stretch();
  Sound r;
  r.rate = t.rate;
  r.samples.assign(static_cast<size_t>(lead * t.rate) * 2, 0);
  const size_t a = static_cast<size_t>(from * t.rate) * 2,
               b = std::min(t.samples.size(), static_cast<size_t>((from + seconds) * t.rate) * 2);
  for (size_t i = 0; i < t.samples.size(); ++i) {
    if (i >= a && i < b && skipped) continue;
    r.samples.push_back(i >= a && i < b ? 0 : t.samples[i]);
  }
  return r;
}

TEST(SoundCompare, TheWholeTuneIsHeardWhole) {
  ASSERT_GT(Stretch().Frames(), 0u);
  const Hearing h = Compare(Stretch(), {Recorded(0, 0, false)});
  EXPECT_GT(h.loud, 100u);
  EXPECT_EQ(h.heard, h.loud) << h.Describe();
  EXPECT_TRUE(h.missing.empty()) << h.Describe();
}

struct Loss {
  double from, seconds;
  bool skipped;
  double lead = 0.25;
};

class SoundCompareLoss : public ::testing::TestWithParam<Loss> {};

// Every loss is seen where it is and about as long as it is (a block of 23 ms either way at each
// end).
TEST_P(SoundCompareLoss, IsSeenWhereItIs) {
  ASSERT_GT(Stretch().Frames(), 0u);
  const Loss loss = GetParam();
  const Hearing h =
      Compare(Stretch(), {Recorded(loss.from, loss.seconds, loss.skipped, loss.lead)});
  const double block = static_cast<double>(Hearing::kBlock) / Stretch().rate;
  ASSERT_EQ(h.missing.size(), 1u) << h.Describe();
  EXPECT_NEAR(h.missing[0].at, loss.from, block) << h.Describe();
  EXPECT_NEAR(h.missing[0].seconds, loss.seconds, 2 * block) << h.Describe();
}

INSTANTIATE_TEST_SUITE_P(Losses, SoundCompareLoss,
                         ::testing::Values(Loss{0.3, 0.3, false}, Loss{0.3, 0.3, true},
                                           Loss{1.0, 0.2, false}, Loss{1.0, 0.2, true},
                                           Loss{0.1, 1.0, true}, Loss{1.3, 0.4, true},
                                           Loss{2.2, 0.3, false}, Loss{2.2, 0.3, true},
                                           Loss{3.0, 0.5, true}, Loss{0.3, 0.3, false, 2.0},
                                           Loss{0.3, 0.3, true, 2.0}, Loss{0.6, 0.5, true, 2.0},
                                           Loss{0.0, 0.4, false, 2.0}, Loss{0.0, 0.4, true, 2.0},
                                           Loss{1.0, 0.2, true, 3.0}, Loss{0.3, 0.3, true, 0.0}));

}  // namespace
