// The bench programs' shared harness and table printer; see bench_table.h. Linked into every
// bench program.
#include "bench_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the per-repetition runs and prints nothing but a progress dot per run on stderr.
class TCollector : public benchmark::BenchmarkReporter {
 public:
  explicit TCollector(TResults* results) : results_(results) {}
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // With several repetitions the library also reports aggregate rows such as mean and stddev;
      // only the raw runs are kept, since the medians are worked out here from them.
      if (run.run_type != Run::RT_Iteration) continue;
      // One failed benchmark ends the whole program with status 1, so no row is computed from a
      // partial set. This is where a SkipWithError call in a bench ends up.
      if (run.error_occurred) {
        std::fprintf(stderr, "\n%s: %s\n", run.benchmark_name().c_str(), run.error_message.c_str());
        std::exit(1);
      }
      // The key is the full run name with its arguments, such as BM_PngVariant/3, and lookups must
      // spell it the same way. The first repetition creates the entry and later ones append to it.
      TSamples& s = (*results_)[run.run_name.str()];
      // The adjusted time is per iteration but in the benchmark's own unit, so it is scaled to
      // nanoseconds: 2.5 in microseconds becomes 2.5 * 1e3 = 2500.
      s.Ns.push_back(run.GetAdjustedCPUTime() * Scale(run.time_unit));
      s.WallNs.push_back(run.GetAdjustedRealTime() * Scale(run.time_unit));
      for (const auto& c : run.counters) s.Counters[c.first].push_back(c.second.value);
      std::fputc('.', stderr);
    }
  }
  void Finalize() override { std::fputc('\n', stderr); }

 private:
  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1.0;
    }
  }
  TResults* results_;  // where the runs go; owned by RunInterleaved's caller
};

// Exits instead of returning an empty entry, whose median of 0 would end up as a divisor in the
// callers' ratios. The reference points into `results`, which must outlive it.
const TSamples& Find(const TResults& results, const std::string& name) {
  auto it = results.find(name);
  if (it == results.end() || it->second.Ns.empty()) {
    std::fprintf(stderr, "bench: no result for %s\n", name.c_str());
    std::exit(1);
  }
  return it->second;
}

}  // namespace

TResults RunInterleaved(int argc, char** argv, int repetitions, double minSeconds) {
  // These defaults come before the user's arguments because the library lets a later flag override
  // an earlier one.
  std::vector<std::string> args{argv[0], "--benchmark_repetitions=" + std::to_string(repetitions),
                                "--benchmark_enable_random_interleaving=true",
                                "--benchmark_min_time=" + std::to_string(minSeconds)};
  // --rows belongs to the bench programs; left in, it would be reported as unrecognized below and
  // end the run.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--rows") != 0) args.push_back(argv[i]);
  std::vector<char*> ptrs;
  // The pointers aim into the strings of `args`, so `args` must not grow or change from here on.
  // Initialize shrinks `n` to the arguments it did not consume; the caller's own argv stays as it
  // was, so WantHeader still works afterwards.
  for (std::string& a : args) ptrs.push_back(a.data());
  int n = static_cast<int>(ptrs.size());
  benchmark::Initialize(&n, ptrs.data());
  if (benchmark::ReportUnrecognizedArguments(n, ptrs.data())) std::exit(2);
  TResults results;
  TCollector collector(&results);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  return results;
}

// Takes a copy because sorting reorders it. An even count averages the middle two: {4, 1, 3, 2}
// gives 0.5 * (2 + 3) = 2.5. No values give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double MedianNs(const TResults& results, const std::string& name) {
  return Median(Find(results, name).Ns);
}

double MedianWallNs(const TResults& results, const std::string& name) {
  return Median(Find(results, name).WallNs);
}

double MedianCounter(const TResults& results, const std::string& name, const std::string& counter) {
  const TSamples& s = Find(results, name);
  auto it = s.Counters.find(counter);
  // A missing counter yields 0, while a missing benchmark has already ended the program in Find.
  return it == s.Counters.end() ? 0 : Median(it->second);
}

void PrintHeader() {
  std::printf("| figure | median | unit | ratio | target | met |\n");
  std::printf("|---|---:|---|---:|---|---|\n");
}

void PrintSection(const std::string& title) {
  std::printf("| **%s** | | | | | |\n", title.c_str());
}

void PrintRow(const std::string& figure, const std::string& value, const std::string& unit,
              const std::string& ratio, const std::string& target, const std::string& verdict) {
  std::printf("| %s | %s | %s | %s | %s | %s |\n", figure.c_str(), value.c_str(), unit.c_str(),
              ratio.c_str(), target.c_str(), verdict.c_str());
  // Flushed per row so that, with stdout going to a pipe or file, finished rows are out before a
  // long measurement or an early exit follows.
  std::fflush(stdout);
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

bool WantHeader(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--rows") == 0) return false;
  return true;
}
