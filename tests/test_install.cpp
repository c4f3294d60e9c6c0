// Tests of the program as users get it: the command line as they type it, the icon filter,
// `cmake --install` under a prefix and DESTDIR, and the Debian package from `cpack` (lintian, its
// dependencies, its desktop entry and metainfo, and the packaged program run from another folder
// on a private Xvfb). Runs the real tools; parts whose tools are missing are skipped. Run by
// CTest as one program, so that the package is built once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "boxfilter.h"
#include "iconframe.h"
#include "pngread.h"
#include "run_program.h"
#include "xserver.h"

#if !defined(TINDROVA_BINARY) || !defined(TINDROVA_BUILD_DIR) || !defined(TINDROVA_SOURCE_DIR) || \
    !defined(TINDROVA_VERSION) || !defined(TINDROVA_APP_ID) ||                                    \
    !defined(TINDROVA_INSTALL_PREFIX) || !defined(CMAKE_COMMAND) || !defined(CPACK_COMMAND) ||    \
    !defined(CMAKE_GENERATOR_NAME) || !defined(CMAKE_CXX_COMPILER_PATH)
#error \
    "the build passes the program, its folders, version, app id, the CMake tools and the compiler"
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kAppId = TINDROVA_APP_ID;

// Runs a /bin/sh command line and collects its output, stdout and stderr together.
ShellResult Shell(const std::string& command) { return RunShell(command + " 2>&1"); }

// 'text' quoted for /bin/sh.
std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Every regular file under `root`, as paths relative to it.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file() || e.is_symlink()) files.insert(fs::relative(e.path(), root).string());
  return files;
}

// What an installation holds, relative to its prefix.
std::set<std::string> ExpectedInstall() {
  return {"bin/tindrova",
          "share/tindrova/tindrova.mp3",
          "share/applications/" + kAppId + ".desktop",
          "share/metainfo/" + kAppId + ".metainfo.xml",
          "share/icons/hicolor/48x48/apps/tindrova.png",
          "share/icons/hicolor/128x128/apps/tindrova.png",
          "share/icons/hicolor/256x256/apps/tindrova.png",
          "share/man/man6/tindrova.6.gz",
          "share/doc/tindrova/README.md",
          "share/doc/tindrova/LICENSE",
          "share/doc/tindrova/copyright",
          "share/doc/tindrova/changelog.gz"};
}

// A compressed file's text (gzip -dc), or empty.
std::string Gunzip(const std::string& path) { return Shell("gzip -dc " + Quote(path)).out; }

// The options --help lists ("  -w, --window  ...", "      --seed S  ..."): long name -> short name
// (empty when it has none).
std::vector<std::pair<std::string, std::string>> ListedOptions(const std::string& help) {
  std::vector<std::pair<std::string, std::string>> options;
  std::stringstream in(help);
  std::string text;
  while (std::getline(in, text)) {
    size_t at = text.find_first_not_of(' ');
    if (at == 0 || at == std::string::npos) continue;
    std::string shortName;
    if (text.compare(at, 1, "-") == 0 && at + 3 < text.size() &&
        std::isalpha(static_cast<unsigned char>(text[at + 1])) &&
        text.compare(at + 2, 2, ", ") == 0) {
      shortName = text.substr(at, 2);
      at += 4;
    }
    if (text.compare(at, 2, "--") != 0) continue;
    size_t end = at + 2;
    // lower-case words joined by hyphens (--integer-scale)
    while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) ||
                                 (text[end] == '-' && end + 1 < text.size() &&
                                  std::islower(static_cast<unsigned char>(text[end + 1])))))
      ++end;
    if (end > at + 2) options.emplace_back(text.substr(at, end - at), shortName);
  }
  return options;
}

// The synopsis: the text of --help up to its first empty line.
std::string Synopsis(const std::string& help) { return help.substr(0, help.find("\n\n")); }

// Runs the build's program in a fresh folder of its own.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("cmdline");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  ProgramResult Run(const std::vector<std::string>& args) {
    return RunProgram(TINDROVA_BINARY, args, dir_);
  }

  std::string dir_;
};

// ---------------------------------------------------------------------------------------------
// Options as Linux users type them

TEST_F(CommandLine, AValueAfterAnEqualsSignIsTheSameAsTheNextArgument) {
  // Frame 600 depends on the seed (balls have been reborn in random colours by then).
  ProgramResult spaced =
      Run({"--render", "600", "--out", "spaced", "--every", "599", "--seed", "5"});
  ProgramResult joined = Run({"--render=600", "--out=joined", "--every=599", "--seed=5"});
  ProgramResult other = Run({"--render=600", "--out=other", "--every=599", "--seed=6"});
  ASSERT_EQ(spaced.exitCode, 0) << spaced.err;
  ASSERT_EQ(joined.exitCode, 0) << joined.err;
  ASSERT_EQ(other.exitCode, 0) << other.err;
  const std::set<std::string> frames{"frame-000001.png", "frame-000600.png"};
  EXPECT_EQ(FilesUnder(dir_ + "/spaced"), frames);
  EXPECT_EQ(FilesUnder(dir_ + "/joined"), frames);
  for (const std::string& f : frames)
    EXPECT_EQ(ReadWholeFile(dir_ + "/joined/" + f), ReadWholeFile(dir_ + "/spaced/" + f)) << f;
  EXPECT_NE(ReadWholeFile(dir_ + "/other/frame-000600.png"),
            ReadWholeFile(dir_ + "/joined/frame-000600.png"))
      << "--seed=6 draws the same frame 600 as --seed=5: the value after '=' was not used";
}

TEST_F(CommandLine, ShortFormsAreTheLongOptions) {
  ProgramResult longHelp = Run({"--help"}), shortHelp = Run({"-h"});
  EXPECT_EQ(shortHelp.exitCode, 0);
  EXPECT_EQ(shortHelp.out, longHelp.out);
  EXPECT_FALSE(longHelp.out.empty());
  ProgramResult longVersion = Run({"--version"}), shortVersion = Run({"-V"});
  EXPECT_EQ(shortVersion.exitCode, 0);
  EXPECT_EQ(shortVersion.out, longVersion.out);
  EXPECT_EQ(longVersion.out, std::string("tindrova ") + TINDROVA_VERSION + "\n")
      << "the CMake project's version";

  // -w and -f are seen as --window and --fullscreen: the same refusals as the long forms.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"-w", "-f"}, "--window and --fullscreen exclude each other"},
      {{"-f", "--window"}, "--window and --fullscreen exclude each other"},
      {{"-w", "--render=1", "--out=d"}, "--render runs without a window"},
      {{"--render", "1", "--out", "d", "-f"}, "--render runs without a window"},
  };
  for (const auto& c : cases) {
    ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, std::string("tindrova: ") + c.says + " (try --help)\n");
  }
}

TEST_F(CommandLine, BadFormsGiveOneLineAndExitCodeTwo) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--seed="}, "--seed wants a whole number from 0 to 4294967295, not ''"},
      {{"--seed=abc"}, "not 'abc'"},
      {{"--seed=+5"}, "not '+5'"},
      {{"--seed= 5"}, "not ' 5'"},
      {{"--seed", "5x"}, "not '5x'"},
      {{"--seed"}, "--seed needs a value"},
      {{"--render=1", "--out="}, "--out needs a folder"},
      {{"--render=1", "--out"}, "--out needs a folder"},
      {{"--window=yes"}, "--window takes no value"},
      {{"--stats=1"}, "--stats takes no value"},
      {{"--help="}, "--help takes no value"},
      {{"-x"}, "unknown option '-x'"},
      {{"-wf"}, "unknown option '-wf'"},
      {{"--seeds=5"}, "unknown option '--seeds=5'"},
      {{"-seed=5"}, "unknown option '-seed=5'"},
  };
  for (const auto& c : cases) {
    ProgramResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("tindrova: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[0] << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(CommandLine, TheSynopsisAndTheManPageNameEveryListedOption) {
  const std::string help = Run({"--help"}).out;
  const auto options = ListedOptions(help);
  ASSERT_GE(options.size(), 9u) << help;
  const std::string synopsis = Synopsis(help);
  const std::string man = ReadWholeFile(std::string(TINDROVA_BUILD_DIR) + "/dist/tindrova.6");
  ASSERT_FALSE(man.empty());
  const std::string manSynopsis =
      man.substr(man.find(".SH SYNOPSIS"), man.find(".SH DESCRIPTION") - man.find(".SH SYNOPSIS"));
  const std::string manOptions =
      man.substr(man.find(".SH OPTIONS"), man.find(".SH EXIT STATUS") - man.find(".SH OPTIONS"));
  // roff writes a hyphen as "\-"
  auto roff = [](std::string s) {
    for (size_t at = s.find('-'); at != std::string::npos; at = s.find('-', at + 2))
      s.insert(at, "\\");
    return s;
  };
  auto names = [&](const std::string& text, const std::string& option) {
    // the option as a whole word: not a prefix of a longer one
    for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1))
      if (at + option.size() == text.size() ||
          !std::isalpha(static_cast<unsigned char>(text[at + option.size()])))
        return true;
    return false;
  };
  for (const auto& [longName, shortName] : options) {
    EXPECT_TRUE(names(synopsis, longName) || (!shortName.empty() && names(synopsis, shortName)))
        << longName << " is missing from the synopsis:\n"
        << synopsis;
    EXPECT_TRUE(names(manSynopsis, roff(longName)) ||
                (!shortName.empty() && names(manSynopsis, roff(shortName))))
        << longName << " is missing from the man page's synopsis";
    EXPECT_TRUE(names(manOptions, roff(longName)))
        << longName << " is missing from the man page's options";
    if (!shortName.empty()) {
      EXPECT_TRUE(names(manOptions, roff(shortName))) << shortName << " in the man page";
    }
    // and the program takes it
    ProgramResult r = Run({longName});
    EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------------------------------------
// The icon filter

TEST(BoxDownscale, AveragesTheAreaEachOutputPixelCovers) {
  // 3 x 3 to 2 x 2: output pixel 0 covers source pixels 0 and half of 1 in each direction, so
  // source (0, 0) counts 4/9 in output (0, 0), source (1, 1) 1/9 in each output pixel.
  std::vector<uint32_t> src(9, 0);
  src[0] = 0xFF0000;
  src[4] = 0x00FF00;
  const std::vector<uint32_t> out = BoxDownscale(src.data(), 3, 0, 0, 3, 2);
  const uint32_t red = (255 * 4 + 4) / 9, green = (255 + 4) / 9;  // rounded to nearest
  EXPECT_EQ(out,
            (std::vector<uint32_t>{red << 16 | green << 8, green << 8, green << 8, green << 8}));
}

TEST(BoxDownscale, KeepsEvenBlocksAPlainCopyAndAnEvenPictureEven) {
  // A 6 x 6 picture inside a wider buffer, at (2, 1); channels differ from pixel to pixel.
  const int32_t pitch = 10;
  std::vector<uint32_t> buf(pitch * 8, 0xFFFFFF);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      buf[(y + 1) * pitch + x + 2] = (x * 40) << 16 | (y * 40) << 8 | (x * y * 7);
  auto at = [&](int x, int y) { return buf[(y + 1) * pitch + x + 2]; };

  EXPECT_EQ(BoxDownscale(buf.data(), pitch, 2, 1, 6, 6), [&] {
    std::vector<uint32_t> same;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) same.push_back(at(x, y));
    return same;
  }()) << "the same size copies";
  // 6 to 3: each output pixel is the mean of a 2 x 2 block, per channel
  const std::vector<uint32_t> half = BoxDownscale(buf.data(), pitch, 2, 1, 6, 3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      uint32_t expect = 0;
      for (int shift : {16, 8, 0}) {
        uint32_t sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) sum += (at(2 * i + dx, 2 * j + dy) >> shift) & 0xFF;
        expect |= ((sum + 2) / 4) << shift;
      }
      EXPECT_EQ(half[j * 3 + i], expect) << i << "," << j;
    }
  // any size of an even picture stays that colour
  std::vector<uint32_t> even(7 * 7, 0x3C7FA1);
  for (int out : {1, 2, 3, 4, 5, 6, 7})
    EXPECT_EQ(BoxDownscale(even.data(), 7, 0, 0, 7, out),
              std::vector<uint32_t>(out * out, 0x3C7FA1))
        << out;
}

// ---------------------------------------------------------------------------------------------
// cmake --install

struct Install {
  const char* name;
  bool destdir;  // DESTDIR=<tmp> and the build's prefix; else --prefix <tmp>/opt/tindrova
};

class InstallTest : public ::testing::TestWithParam<Install> {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir("install");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (HasFailure())
      std::printf("installation kept in %s\n", dir_.c_str());
    else if (!dir_.empty())
      fs::remove_all(dir_);
  }
  std::string dir_;
};

TEST_P(InstallTest, PutsEveryFileUnderThePrefixInTheGnuFolders) {
  std::string command, prefix;
  if (GetParam().destdir) {
    command =
        "DESTDIR=" + Quote(dir_) + " " CMAKE_COMMAND " --install " + Quote(TINDROVA_BUILD_DIR);
    prefix = dir_ + TINDROVA_INSTALL_PREFIX;
  } else {
    prefix = dir_ + "/opt/tindrova";
    command =
        CMAKE_COMMAND " --install " + Quote(TINDROVA_BUILD_DIR) + " --prefix " + Quote(prefix);
  }
  const ShellResult r = Shell(command);
  ASSERT_EQ(r.status, 0) << command << "\n" << r.out;
  EXPECT_EQ(FilesUnder(dir_), [&] {
    std::set<std::string> expected;
    for (const std::string& f : ExpectedInstall())
      expected.insert(fs::relative(prefix + "/" + f, dir_).string());
    return expected;
  }());

  const std::string src = TINDROVA_SOURCE_DIR;
  EXPECT_EQ(ReadWholeFile(prefix + "/share/tindrova/tindrova.mp3"),
            ReadWholeFile(src + "/tindrova.mp3"));
  EXPECT_EQ(ReadWholeFile(prefix + "/share/doc/tindrova/LICENSE"), ReadWholeFile(src + "/LICENSE"));
  EXPECT_EQ(ReadWholeFile(prefix + "/share/doc/tindrova/README.md"),
            ReadWholeFile(src + "/README.md"));
  ProgramResult version = RunProgram(prefix + "/bin/tindrova", {"--version"}, dir_);
  EXPECT_EQ(version.out, std::string("tindrova ") + TINDROVA_VERSION + "\n");
}

INSTANTIATE_TEST_SUITE_P(Where, InstallTest,
                         ::testing::Values(Install{"Destdir", true}, Install{"Prefix", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Icons, AreTheDemosFrameBoxFilteredToEachSize) {
  const std::string dir = MakeTempDir("icons");
  ASSERT_FALSE(dir.empty());
  // The same frame from the program's offline renderer.
  ProgramResult r =
      RunProgram(TINDROVA_BINARY,
                 {"--render", std::to_string(kIconFrame), "--every", std::to_string(kIconFrame - 1),
                  "--out", ".", "--seed", std::to_string(kIconSeed)},
                 dir, {}, 120);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06lld.png", static_cast<long long>(kIconFrame));
  std::vector<uint32_t> frame;
  int32_t w = 0, h = 0;
  std::string error;
  ASSERT_TRUE(ReadPng(dir + name, &frame, &w, &h, &error)) << error;
  ASSERT_EQ(w, 800);

  for (int size : {48, 128, 256}) {
    std::vector<uint32_t> icon;
    const std::string path =
        std::string(TINDROVA_BUILD_DIR) + "/icons/tindrova-" + std::to_string(size) + ".png";
    ASSERT_TRUE(ReadPng(path, &icon, &w, &h, &error)) << error;
    EXPECT_EQ(w, size);
    EXPECT_EQ(h, size);
    EXPECT_EQ(icon, BoxDownscale(frame.data(), 800, kIconLeft, kIconTop, kIconSize, size)) << path;
    // the picture is the valley with balls in it: white, black and several colours
    const std::set<uint32_t> colours(icon.begin(), icon.end());
    EXPECT_TRUE(colours.count(0xFFFFFF) && colours.count(0)) << path;
    EXPECT_GT(colours.size(), 10u) << path;
  }
  fs::remove_all(dir);
}

TEST(Versions, TheManPageMetainfoAndChangelogCarryTheProjectVersion) {
  const std::string build = TINDROVA_BUILD_DIR, version = TINDROVA_VERSION;
  const std::string man = Gunzip(build + "/dist/tindrova.6.gz");
  EXPECT_NE(man.find("\"tindrova " + version + "\""), std::string::npos) << man.substr(0, 300);
  const std::string metainfo = ReadWholeFile(build + "/dist/" + kAppId + ".metainfo.xml");
  EXPECT_NE(metainfo.find("<release version=\"" + version + "\""), std::string::npos);
  const std::string changelog = Gunzip(build + "/dist/changelog.gz");
  EXPECT_EQ(changelog.rfind("tindrova (" + version + ") ", 0), 0u)
      << "the newest entry is this version:\n"
      << changelog.substr(0, 200);
  // groff finds nothing to warn about in the man page
  const ShellResult groff =
      Shell("gzip -dc " + Quote(build + "/dist/tindrova.6.gz") + " | groff -man -ww -z");
  if (groff.status == 127) GTEST_SKIP() << "groff is not installed";
  EXPECT_EQ(groff.status, 0);
  EXPECT_EQ(groff.out, "");
}

// ---------------------------------------------------------------------------------------------
// The Debian package

class DebianPackage : public ::testing::Test {
 protected:
  // Configures and builds the program for /usr in a tree of its own (kept in the build folder,
  // so later runs only rebuild what changed), makes the package from it once for the suite and
  // unpacks it into a root of its own.
  static void SetUpTestSuite() {
    if (Shell("command -v dpkg-deb && command -v dpkg-shlibdeps").status != 0) {
      skip_ = "dpkg-deb and dpkg-shlibdeps are not installed (package dpkg-dev)";
      return;
    }
    dir_ = MakeTempDir("deb");
    const std::string tree = PackageTree();
    const ShellResult configure = Shell(CMAKE_COMMAND " -S " + Quote(TINDROVA_SOURCE_DIR) + " -B " +
                                        Quote(tree) + " -G " + Quote(CMAKE_GENERATOR_NAME) +
                                        " -DCMAKE_CXX_COMPILER=" + Quote(CMAKE_CXX_COMPILER_PATH) +
                                        " -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr");
    if (configure.status != 0) {
      error_ = "configuring the package's build for /usr failed:\n" + configure.out;
      return;
    }
    const ShellResult build =
        Shell(CMAKE_COMMAND " --build " + Quote(tree) + " -j2 --target tindrova icons");
    if (build.status != 0) {
      error_ = "building the package's program failed:\n" + build.out;
      return;
    }
    const ShellResult cpack =
        Shell(std::string(CPACK_COMMAND) + " --config " + Quote(tree + "/CPackConfig.cmake") +
              " -G DEB -B " + Quote(dir_ + "/out"));
    for (const auto& e : fs::directory_iterator(dir_ + "/out"))
      if (e.path().extension() == ".deb") deb_ = e.path().string();
    if (cpack.status != 0 || deb_.empty()) {
      error_ = "cpack -G DEB failed:\n" + cpack.out;
      return;
    }
    root_ = dir_ + "/root";
    const ShellResult unpack = Shell("dpkg-deb -x " + Quote(deb_) + " " + Quote(root_));
    if (unpack.status != 0) error_ = "dpkg-deb -x failed:\n" + unpack.out;
  }
  // The package's build: the program configured for /usr, as a Debian package needs it.
  static std::string PackageTree() { return std::string(TINDROVA_BUILD_DIR) + "/package-usr"; }
  static void TearDownTestSuite() {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
    ASSERT_EQ(error_, "");
  }
  static std::string Field(const std::string& name) {
    std::string value = Shell("dpkg-deb -f " + Quote(deb_) + " " + name).out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  static std::string dir_, deb_, root_, skip_, error_;
};
std::string DebianPackage::dir_, DebianPackage::deb_, DebianPackage::root_, DebianPackage::skip_,
    DebianPackage::error_;

TEST_F(DebianPackage, HoldsTheInstallationUnderUsr) {
  std::set<std::string> expected;
  for (const std::string& f : ExpectedInstall()) expected.insert("usr/" + f);
  EXPECT_EQ(FilesUnder(root_), expected);
  EXPECT_EQ(Field("Package"), "tindrova");
  EXPECT_EQ(Field("Version"), TINDROVA_VERSION);
  const std::string copyright = ReadWholeFile(root_ + "/usr/share/doc/tindrova/copyright");
  EXPECT_NE(copyright.find("License: Expat"), std::string::npos);
  EXPECT_NE(copyright.find("License: CC-BY-4.0"), std::string::npos);
  EXPECT_NE(Shell("file " + Quote(root_ + "/usr/bin/tindrova")).out.find(", stripped"),
            std::string::npos);
}

TEST_F(DebianPackage, DependsOnThePackagesThatHoldTheLibrariesItLoads) {
  // The packages of the libraries the program names (resolved as the loader does), from dpkg's
  // own records: that set and the Depends field must agree.
  const std::string program = root_ + "/usr/bin/tindrova";
  const ShellResult ldd = Shell("ldd " + Quote(program));
  ASSERT_EQ(ldd.status, 0) << ldd.out;
  const ShellResult needed =
      Shell("objdump -p " + Quote(program) + " | awk '$1 == \"NEEDED\" { print $2 }'");
  ASSERT_EQ(needed.status, 0) << needed.out;
  std::set<std::string> owners;
  std::stringstream names(needed.out);
  std::string soname;
  while (names >> soname) {
    // "\tlibfoo.so.1 => /path/libfoo.so.1 (0x...)"
    const size_t at = ldd.out.find("\t" + soname + " => /");
    ASSERT_NE(at, std::string::npos) << soname << " not resolved:\n" << ldd.out;
    const size_t from = ldd.out.find('/', at);
    std::string path = ldd.out.substr(from, ldd.out.find_first_of(" \n", from) - from);
    ShellResult owner = Shell("dpkg -S " + Quote(path));
    if (owner.status != 0 && path.rfind("/usr/", 0) != 0)
      owner = Shell("dpkg -S " + Quote("/usr" + path));
    if (owner.status != 0 && path.rfind("/usr/", 0) == 0)
      owner = Shell("dpkg -S " + Quote(path.substr(4)));
    ASSERT_EQ(owner.status, 0) << "no package holds " << path << "\n" << owner.out;
    owners.insert(owner.out.substr(0, owner.out.find_first_of(":,")));
  }
  EXPECT_GE(owners.size(), 4u);

  std::set<std::string> depends;
  std::stringstream field(Field("Depends"));
  std::string item;
  while (std::getline(field, item, ',')) {
    item.erase(0, item.find_first_not_of(' '));
    depends.insert(item.substr(0, item.find(' ')));
  }
  EXPECT_EQ(depends, owners) << "Depends: " << Field("Depends");
}

// On Wayland the window's title bar is libdecor's plugin's to draw: the package recommends it.
TEST_F(DebianPackage, RecommendsTheTitleBarsPluginForWayland) {
  EXPECT_EQ(Field("Recommends"), "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1");
}

TEST_F(DebianPackage, LintianFindsNoErrorsAndTheProgramIsHardened) {
  if (Shell("command -v lintian").status != 0) GTEST_SKIP() << "lintian is not installed";
  // -I: the hardening tags are informational, shown only when asked for
  const ShellResult lintian = Shell("lintian -I --fail-on error " + Quote(deb_));
  EXPECT_EQ(lintian.status, 0) << lintian.out;
  EXPECT_EQ(lintian.out.find("\nE: "), std::string::npos) << lintian.out;
  EXPECT_NE(lintian.out.rfind("E: ", 0), 0u) << lintian.out;
  for (const char* tag : {"hardening-no-bindnow", "hardening-no-fortify-functions",
                          "hardening-no-relro", "hardening-no-pie", "hardening-no-stackprotector"})
    EXPECT_EQ(lintian.out.find(tag), std::string::npos) << tag << ":\n" << lintian.out;
}

// The package's texts and program name the folders the package fills: the man page's paths all
// exist in the package, the program looks for its tune in /usr/share/tindrova, and nothing
// speaks of /usr/local.
TEST_F(DebianPackage, ItsTextsAndProgramNameTheFoldersItInstalls) {
  const std::string man = Gunzip(root_ + "/usr/share/man/man6/tindrova.6.gz");
  ASSERT_NE(man.find(".SH FILES"), std::string::npos) << man.substr(0, 300);
  std::set<std::string> named;
  for (size_t at = man.find("/usr/"); at != std::string::npos; at = man.find("/usr/", at + 1)) {
    size_t end = at;
    while (end < man.size() &&
           (std::isalnum(static_cast<unsigned char>(man[end])) || std::strchr("/._", man[end])))
      ++end;
    named.insert(man.substr(at, end - at));
    at = end;
  }
  EXPECT_TRUE(named.count("/usr/share/tindrova/tindrova.mp3")) << man;
  EXPECT_TRUE(named.count("/usr/share/doc/tindrova/LICENSE")) << man;
  for (const std::string& path : named)
    EXPECT_TRUE(fs::exists(root_ + path)) << path << " is not in the package";
  for (const std::string& text :
       {man, ReadWholeFile(root_ + "/usr/share/applications/" + kAppId + ".desktop"),
        ReadWholeFile(root_ + "/usr/share/metainfo/" + kAppId + ".metainfo.xml")})
    EXPECT_EQ(text.find("/usr/local"), std::string::npos) << text;

  // the data folder compiled into the program is the package's: a lone copy in an empty folder
  // names it among the places it looked for the tune
  const std::string lone = dir_ + "/lone";
  fs::create_directories(lone + "/bin");
  fs::copy_file(root_ + "/usr/bin/tindrova", lone + "/bin/tindrova");
  const ProgramResult r = RunProgram(lone + "/bin/tindrova", {"--window"}, lone,
                                     {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"}, 30);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find(" or /usr/share/tindrova ("), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("/usr/local"), std::string::npos) << r.err;
}

// A build configured for another prefix makes no package: its program and man page would name
// folders the package does not have.
TEST_F(DebianPackage, IsRefusedFromABuildConfiguredForAnotherPrefix) {
  if (std::string(TINDROVA_INSTALL_PREFIX) == "/usr")
    GTEST_SKIP() << "this build is itself configured for /usr";
  const ShellResult cpack = Shell(std::string(CPACK_COMMAND) + " --config " +
                                  Quote(std::string(TINDROVA_BUILD_DIR) + "/CPackConfig.cmake") +
                                  " -G DEB -B " + Quote(dir_ + "/refused"));
  EXPECT_NE(cpack.status, 0) << cpack.out;
  EXPECT_NE(cpack.out.find("configure it with -DCMAKE_INSTALL_PREFIX=/usr"), std::string::npos)
      << cpack.out;
  bool made = false;
  if (fs::exists(dir_ + "/refused"))
    for (const auto& e : fs::directory_iterator(dir_ + "/refused"))
      made |= e.path().extension() == ".deb";
  EXPECT_FALSE(made);
}

TEST_F(DebianPackage, DesktopEntryAndMetainfoValidateAndNameTheInstalledFiles) {
  const std::string share = root_ + "/usr/share";
  const std::string desktop = share + "/applications/" + kAppId + ".desktop";
  const std::string metainfo = share + "/metainfo/" + kAppId + ".metainfo.xml";
  if (Shell("command -v desktop-file-validate").status != 0) {
    ADD_FAILURE() << "desktop-file-validate is not installed (package desktop-file-utils)";
  } else {
    const ShellResult r = Shell("desktop-file-validate " + Quote(desktop));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "");
  }
  if (Shell("command -v appstreamcli").status != 0) {
    ADD_FAILURE() << "appstreamcli is not installed (package appstream)";
  } else {
    const ShellResult r = Shell("appstreamcli validate --no-net --pedantic " + Quote(metainfo));
    EXPECT_EQ(r.status, 0) << r.out;
  }
  // what they name is in the package
  const std::string entry = ReadWholeFile(desktop), meta = ReadWholeFile(metainfo);
  EXPECT_NE(entry.find("\nExec=tindrova\n"), std::string::npos) << entry;
  EXPECT_TRUE(fs::exists(root_ + "/usr/bin/tindrova"));
  EXPECT_NE(entry.find("\nIcon=tindrova\n"), std::string::npos) << entry;
  // the class the program gives its window (checked on the running program below)
  EXPECT_NE(entry.find("\nStartupWMClass=" + kAppId + "\n"), std::string::npos) << entry;
  EXPECT_NE(meta.find("<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>"),
            std::string::npos);
  EXPECT_NE(meta.find("<icon type=\"stock\">tindrova</icon>"), std::string::npos);
  EXPECT_NE(meta.find("<project_license>MIT AND CC-BY-4.0</project_license>"), std::string::npos);
}

// The packaged program, started from an empty folder on a private Xvfb: it finds the tune the
// package installed, shows the frames the offline renderer draws for the same seed, and ends
// with 0 on Escape.
TEST_F(DebianPackage, TheInstalledProgramRunsFromAnotherFolderAndEndsOnEscape) {
  for (const char* tool : {"Xvfb", "xdotool", "import"})
    if (!OnPath(tool))
      GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, imagemagick)";
  const std::string program = root_ + "/usr/bin/tindrova";
  const std::string work = dir_ + "/elsewhere", frames = dir_ + "/frames";
  fs::create_directories(work);
  fs::create_directories(frames);
  // SDL's X11 back end loads the D-Bus library, which keeps an allocation past exit in the
  // sanitizer build; that leak is not ours.
  WriteWholeFile(dir_ + "/lsan.supp", "leak:libdbus-1.so\n");
  const std::string lsan = "LSAN_OPTIONS=suppressions=" + dir_ + "/lsan.supp:print_suppressions=0";

  BackgroundRun render(program, {"--render", "300", "--out", ".", "--seed", "4321"}, frames, {lsan},
                       180);
  XServer server("1024x768x24");
  ASSERT_FALSE(server.display().empty()) << server.error();
  BackgroundRun demo(program, {"-w", "--seed=4321"}, work,
                     {"DISPLAY=" + server.display(), "SDL_AUDIODRIVER=dummy",
                      "SDL_VIDEODRIVER=", "WAYLAND_DISPLAY=", lsan},
                     60);
  std::string window;
  for (auto deadline = Clock::now() + std::chrono::seconds(20);
       window.empty() && Clock::now() < deadline;) {
    if (demo.Done()) break;
    std::stringstream(server.Tool("xdotool search --onlyvisible --name '^Tindrova av Quop$'")) >>
        window;
    if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (window.empty() && demo.Done())
    FAIL() << "the demo ended without a window:\n" << demo.Wait().err;
  if (window.empty()) {
    // A box (about the music, say) waits for an answer: say what it shows and what was printed.
    const std::string shown = server.Tool(
        "sh -c 'for w in $(xdotool search --name .); do xdotool getwindowname $w; done'");
    for (pid_t pid : ChildrenNamed("tindrova")) kill(pid, SIGKILL);
    FAIL() << "no demo window; shown instead: " << shown << "\nstderr: " << demo.Wait().err;
  }
  // its class (both halves of WM_CLASS) is the desktop entry's StartupWMClass
  std::string pattern = "^";
  for (char c : kAppId) pattern += c == '.' ? std::string("\\.") : std::string(1, c);
  pattern += "$";
  for (const char* half : {"--class", "--classname"}) {
    const std::string found =
        server.Tool(std::string("xdotool search ") + half + " " + Quote(pattern));
    EXPECT_NE(("\n" + found).find("\n" + window + "\n"), std::string::npos)
        << half << " " << kAppId << ": " << found;
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int status = -1;
  server.Tool("import -window " + window + " PNG24:" + Quote(dir_ + "/shot.png"), &status);
  EXPECT_EQ(status, 0) << "import -window";
  ASSERT_FALSE(demo.Done()) << demo.Wait().err;
  server.Tool("xdotool key --window " + window + " Escape", &status);
  EXPECT_EQ(status, 0) << "xdotool key Escape";
  const ProgramResult& run = demo.Wait();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(fs::exists(work + "/tindrova.mp3"));

  ASSERT_EQ(render.Wait().exitCode, 0) << render.Wait().err;
  std::vector<uint32_t> shot;
  int32_t w = 0, h = 0;
  std::string error;
  ASSERT_TRUE(ReadPng(dir_ + "/shot.png", &shot, &w, &h, &error)) << error;
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 600);
  bool found = false;
  char name[32];
  for (int k = 2; k <= 300 && !found; ++k) {
    std::snprintf(name, sizeof name, "/frame-%06d.png", k);
    std::vector<uint32_t> frame;
    int32_t fw = 0, fh = 0;
    found = ReadPng(frames + name, &frame, &fw, &fh, &error) && frame == shot;
  }
  EXPECT_TRUE(found) << "the window shows none of frames 2..300 for --seed 4321";
}

}  // namespace
