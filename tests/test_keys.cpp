// Tests of the keys' one table (src/program/keys.h) against what the program and the documents
// say about the keys: the usage text (--help of the real program), the manual page and the
// README's keys table. Each of the three is parsed on its own terms and must list exactly the
// table's keys, in its order, with its words; a drift planted in a copy of each is caught.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/keys.h"
#include "run_program.h"

namespace {

struct TListedKey {
  std::string names, effect;
};

// Splits `text` into lines without their newlines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string Trim(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The usage text's "Keys:" paragraph: a line per key, its names, two or more spaces, its effect;
// lines that start with spaces only carry the effect on.
std::vector<TListedKey> UsageKeys(const std::string& usage) {
  std::vector<TListedKey> out;
  bool in = false;
  for (const std::string& line : Lines(usage)) {
    if (line == "Keys:") {
      in = true;
      continue;
    }
    if (!in) continue;
    if (line.empty()) break;
    const size_t text = line.find_first_not_of(' ');
    if (text >= 4 && !out.empty()) {
      out.back().effect += " " + Trim(line);
      continue;
    }
    const size_t gap = line.find("  ", text);
    if (gap == std::string::npos) {
      out.push_back({Trim(line), ""});
    } else {
      out.push_back({line.substr(text, gap - text), Trim(line.substr(gap))});
    }
  }
  return out;
}

// The manual page's "Keys" subsection: after each .TP, the names (.B NAME or
// .BR NAME " or " NAME), then the text, which must be the effect with a capital and a full stop.
std::vector<TListedKey> ManKeys(const std::string& man) {
  std::vector<TListedKey> out;
  bool in = false, names = false;
  for (const std::string& line : Lines(man)) {
    if (line == ".SS Keys") {
      in = true;
      continue;
    }
    if (!in) continue;
    if (line.rfind(".SH", 0) == 0 || line.rfind(".SS", 0) == 0) break;
    if (line == ".TP") {
      out.push_back({});
      names = true;
      continue;
    }
    if (out.empty()) continue;
    if (names) {
      // the macro's arguments, words or quoted, joined with nothing between them as .BR prints
      std::string n;
      bool quoted = false;
      for (char c : line.substr(line.find(' ') + 1)) {
        if (c == '"')
          quoted = !quoted;
        else if (c != ' ' || quoted)
          n += c;
      }
      out.back().names = n;
      names = false;
      continue;
    }
    out.back().effect += (out.back().effect.empty() ? "" : " ") + line;
  }
  for (TListedKey& key : out)
    if (!key.effect.empty()) {
      key.effect[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key.effect[0])));
      if (key.effect.back() == '.') key.effect.pop_back();
    }
  return out;
}

// The README's table under the header "| key | what it does |".
std::vector<TListedKey> ReadmeKeys(const std::string& readme) {
  std::vector<TListedKey> out;
  bool in = false;
  for (const std::string& line : Lines(readme)) {
    if (line == "| key | what it does |") {
      in = true;
      continue;
    }
    if (!in) continue;
    if (line.rfind("| ---", 0) == 0) continue;
    if (line.empty() || line[0] != '|') break;
    const size_t bar = line.find(" | ");
    if (bar == std::string::npos) {
      out.push_back({Trim(line.substr(1)), ""});
      continue;
    }
    std::string effect = line.substr(bar + 3);
    if (effect.size() >= 2 && effect.compare(effect.size() - 2, 2, " |") == 0)
      effect.resize(effect.size() - 2);
    out.push_back({Trim(line.substr(1, bar - 1)), Trim(effect)});
  }
  return out;
}

// How `listed` (from `where`) differs from the table; empty when it lists the table exactly.
std::string Drift(const std::string& where, const std::vector<TListedKey>& listed) {
  const size_t count = sizeof kKeys / sizeof kKeys[0];
  std::string out;
  if (listed.size() != count)
    out += where + " lists " + std::to_string(listed.size()) + " keys, the table " +
           std::to_string(count) + "\n";
  for (size_t k = 0; k < count && k < listed.size(); ++k) {
    if (listed[k].names != kKeys[k].Names)
      out += where + " key " + std::to_string(k) + ": \"" + listed[k].names + "\", the table \"" +
             kKeys[k].Names + "\"\n";
    if (listed[k].effect != kKeys[k].Effect)
      out += where + " " + kKeys[k].Names + ": \"" + listed[k].effect + "\", the table \"" +
             kKeys[k].Effect + "\"\n";
  }
  return out;
}

std::string Usage() {
  const std::string dir = MakeTempDir("keys");
  const ProgramResult r = RunProgram(TINDROVA_BINARY, {"--help"}, dir);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

const std::string kMan = ReadWholeFile(TINDROVA_SOURCE_DIR "/dist/tindrova.6.in");
const std::string kReadme = ReadWholeFile(TINDROVA_SOURCE_DIR "/README.md");

TEST(Keys, UsageManualAndReadmeListTheTable) {
  const std::string usage = Usage();
  ASSERT_FALSE(kMan.empty());
  ASSERT_FALSE(kReadme.empty());
  EXPECT_EQ(Drift("usage", UsageKeys(usage)), "");
  EXPECT_EQ(Drift("manual", ManKeys(kMan)), "");
  EXPECT_EQ(Drift("README", ReadmeKeys(kReadme)), "");
}

// Each document with one drift planted: a key renamed, a key's words changed, a key left out, a
// key added. The check must name the document.
TEST(Keys, ADriftInAnyDocumentIsCaught) {
  const std::string usage = Usage();
  struct {
    const char* where;
    const std::string* text;
    std::string from, to;
    std::vector<TListedKey> (*parse)(const std::string&);
  } cases[] = {
      {"usage", &usage, "  M   ", "  N   ", UsageKeys},
      {"usage", &usage, "ends the demo", "stops the demo", UsageKeys},
      {"usage", &usage, "  Escape            ends the demo\n", "", UsageKeys},
      {"usage", &usage, "Keys:\n", "Keys:\n  F1                shows help\n", UsageKeys},
      {"manual", &kMan, ".B M\n", ".B N\n", ManKeys},
      {"manual", &kMan, "Ends the demo.", "Stops the demo.", ManKeys},
      {"manual", &kMan, ".TP\n.B Escape\nEnds the demo.\n", "", ManKeys},
      {"manual", &kMan, ".SS Keys\n", ".SS Keys\n.TP\n.B F1\nShows help.\n", ManKeys},
      {"README", &kReadme, "| M | mutes", "| N | mutes", ReadmeKeys},
      {"README", &kReadme, "| Escape | ends the demo |", "| Escape | stops the demo |", ReadmeKeys},
      {"README", &kReadme, "| Escape | ends the demo |\n", "", ReadmeKeys},
      {"README", &kReadme, "| --- | --- |\n| Escape",
       "| --- | --- |\n| F1 | shows help |\n| Escape", ReadmeKeys},
  };
  for (const auto& c : cases) {
    std::string planted = *c.text;
    const size_t at = planted.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.where << ": no \"" << c.from << "\" to plant in";
    planted.replace(at, c.from.size(), c.to);
    const std::string drift = Drift(c.where, c.parse(planted));
    EXPECT_NE(drift, "") << c.where << ": \"" << c.from << "\" -> \"" << c.to << "\" not caught";
    EXPECT_EQ(drift.rfind(c.where, 0), 0u) << drift;
  }
}

// The main form acts on the table's codes: every code of the table gives its action, and keys the
// table does not hold (other letters, nothing) give none.
TEST(Keys, CodesGiveTheirActions) {
  struct {
    uint16_t code;
    bool acts;
    TKeyAction action;
  } cases[] = {{27, true, TKeyAction::End},    {' ', true, TKeyAction::Pause},
               {'p', true, TKeyAction::Pause}, {'m', true, TKeyAction::Mute},
               {'q', false, TKeyAction::End},  {'P', false, TKeyAction::End},
               {0, false, TKeyAction::End}};
  for (const auto& c : cases) {
    TKeyAction action = TKeyAction::FullScreen;
    EXPECT_EQ(KeyAction(c.code, &action), c.acts) << c.code;
    if (c.acts) {
      EXPECT_EQ(action, c.action) << c.code;
    }
  }
}

}  // namespace
