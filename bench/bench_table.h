// Shared by every bench program: runs the registered benchmarks with their repetitions
// interleaved (so the things a ratio compares share the machine's moods), keeps each
// repetition's time, and prints rows of the one results table that bench/run.sh assembles.
#pragma once
#include <map>
#include <string>
#include <vector>

// Every repetition of one benchmark: CPU nanoseconds per iteration (all threads of this
// process), wall nanoseconds per iteration, and its user counters.
struct TSamples {
  std::vector<double> Ns;
  std::vector<double> WallNs;
  std::map<std::string, std::vector<double>> Counters;
};
using TResults = std::map<std::string, TSamples>;

// Runs the benchmarks matched by the command line, `repetitions` times each in shuffled order,
// each repetition lasting at least `minSeconds`. Flags on the command line win over these.
TResults RunInterleaved(int argc, char** argv, int repetitions, double minSeconds);

double Median(std::vector<double> values);
// Median nanoseconds per iteration of `name`; aborts with a message when it did not run.
double MedianNs(const TResults& results, const std::string& name);
// Median wall nanoseconds per iteration of `name` (time spent waiting on others included).
double MedianWallNs(const TResults& results, const std::string& name);
// Median of a counter of `name`.
double MedianCounter(const TResults& results, const std::string& name, const std::string& counter);

// The table: a section heading row, then rows of figure, value, unit, ratio, target, verdict.
void PrintHeader();
void PrintSection(const std::string& title);
void PrintRow(const std::string& figure, const std::string& value, const std::string& unit,
              const std::string& ratio = "", const std::string& target = "",
              const std::string& verdict = "");
std::string Fixed(double value, int decimals);
// True unless the command line holds --rows (then the caller leaves the header to run.sh).
bool WantHeader(int argc, char** argv);
