// File names in the lines the tools print: escaped so that no name ends its
// line or forges another, through every printer of FILE:... lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/recording_kit.h"
#include "stage/printed_name.h"
#include "tests/support/map_text.h"
#include "tests/support/test_files.h"
#include "tools/stage_window/view_session.h"
#include "tools/stagetool/command_line.h"

namespace sv {
namespace {

namespace fs = std::filesystem;
using testing::Lines;
using testing::ScratchDir;

struct NameCase {
  const char* name;
  std::string raw;
  std::string printed;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

const NameCase kNames[] = {
    {"Plain", "stages/level-3.txt", "stages/level-3.txt"},
    {"OtherScripts", "ステージ/é.txt", "ステージ/é.txt"},
    {"ForgedEntry", "a\nz.txt:1:1: x", R"(a\nz.txt:1:1: x)"},
    {"LineEnds", "a\r\n.txt", R"(a\r\n.txt)"},
    {"TabEscapeDelete", "a\tb\x1b[31mc\x7f", R"(a\tb\x1B[31mc\x7F)"},
    {"Backslash", R"(a\nb)", R"(a\\nb)"},
    // U+009B, the one-byte CSI, in UTF-8.
    {"C1Control",
     "a\xc2\x9b"
     "b",
     R"(a\xC2\x9Bb)"},
    {"NotUtf8", "a\xff\x80\xc0\x80\xed\xa0\x80", R"(a\xFF\x80\xC0\x80\xED\xA0\x80)"},
    {"CutOffSequence", "a\xe3\x82", R"(a\xE3\x82)"},
};

class PrintedNameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(PrintedNameTable, EscapesControlsAndStrayBytesOnly) {
  EXPECT_EQ(PrintedName(GetParam().raw), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(Names, PrintedNameTable, ::testing::ValuesIn(kNames),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------ every FILE:... printer

// A stage with findings (a short row, missing rows) and an import that is
// refused, each named by the case.
const std::string kStage = Lines({std::string(40, '1'), "12"});

// Runs stagetool in the scratch folder; what it printed.
std::string Stagetool(const ScratchDir& dir, const std::vector<std::string>& args) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir.Path());
  std::ostringstream out;
  std::ostringstream errors;
  RunStageTool(args, out, errors);
  fs::current_path(previous);
  return out.str() + errors.str();
}

// The view of the stage named `name` through the test backend; what it
// printed: the watch's report, a click's line, a goto's note.
std::string View(const ScratchDir& dir, const std::string& name, const std::function<void(ViewOptions&)>& set,
                 std::vector<ScriptedInput> script) {
  RecordingKit kit;
  kit.script = std::move(script);
  kit.sleeps = true;
  ViewOptions options;
  options.mapPath = dir.Path() + "/" + name;
  set(options);
  std::ostringstream out;
  std::ostringstream errors;
  RunStageViewOn(kit, options, out, errors, [](int, const std::function<bool()>&) {});
  return out.str() + errors.str();
}

ScriptedInput ClickOnFirstCell() {
  ScriptedInput input;
  input.pointer = {PointerEvent{PointerEvent::Kind::Click, 12, 12}};
  return input;
}

struct Printer {
  const char* name;
  // Makes what it needs under `name` in `dir` and prints.
  std::function<std::string(const ScratchDir& dir, const std::string& name)> print;
};

void PrintTo(const Printer& p, std::ostream* os) { *os << p.name; }

const Printer kPrinters[] = {
    {"Check",
     [](const ScratchDir& dir, const std::string& name) {
       dir.Write(name, kStage);
       return Stagetool(dir, {"check", "--", name});
     }},
    {"ExportFindings",
     [](const ScratchDir& dir, const std::string& name) {
       dir.CopyMedia("media");
       // LF line ends: the viewer's rows run on past the lines Tiled shows.
       // export reads a backslash as the viewer does, as a folder's end.
       std::string native = name;
       std::replace(native.begin(), native.end(), '\\', '/');
       dir.Write(native, Lines(std::vector<std::string>(12, std::string(40, '1')), "\n"));
       return Stagetool(dir, {"export", "-o", "out.tmx", "--", name});
     }},
    {"ImportRefusal",
     [](const ScratchDir& dir, const std::string& name) {
       dir.Write(name, "<map>\n<layer>\n");
       return Stagetool(dir, {"import", "-o", "-", "--", name});
     }},
    {"WatchReport",
     [](const ScratchDir& dir, const std::string& name) {
       dir.CopyMedia("media");
       dir.Write(name, kStage);
       return View(dir, name, [](ViewOptions& o) { o.watch = true; }, {ScriptedInput{}});
     }},
    {"Click",
     [](const ScratchDir& dir, const std::string& name) {
       dir.CopyMedia("media");
       dir.Write(name, kStage);
       return View(dir, name, [](ViewOptions&) {}, {ClickOnFirstCell()});
     }},
    {"GotoNote",
     [](const ScratchDir& dir, const std::string& name) {
       dir.CopyMedia("media");
       dir.Write(name, kStage);
       return View(dir, name, [](ViewOptions& o) { o.goTo = FilePosition{9, 1}; }, {ScriptedInput{}});
     }},
};

class PrintedNameEverywhere : public ::testing::TestWithParam<std::tuple<Printer, NameCase>> {};

// The printer names the file escaped, never raw; no line starts with what
// follows a line end in the name.
TEST_P(PrintedNameEverywhere, NamesTheFileEscapedAndForgesNoLine) {
  const Printer& printer = std::get<0>(GetParam());
  const NameCase& name = std::get<1>(GetParam());
  ScratchDir dir;
  const fs::path previous = fs::current_path();
  fs::current_path(dir.Path());
  const std::string printed = printer.print(dir, name.raw);
  fs::current_path(previous);
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> all;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }();
  const auto about = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.find(name.printed + ":") != std::string::npos;
  });
  EXPECT_GE(about, 1) << "no line names " << name.printed << " in:\n" << printed;
  // A backslash stands as it is within the quotes of check's suggested
  // shell command; any other escape is there too.
  if (name.printed != name.raw && name.raw.find('\\') == std::string::npos) {
    EXPECT_EQ(printed.find(name.raw), std::string::npos) << printed;
  }
  for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("z.txt")) << "a forged line: " << line;
}

INSTANTIATE_TEST_SUITE_P(Printers, PrintedNameEverywhere,
                         ::testing::Combine(::testing::ValuesIn(kPrinters), ::testing::ValuesIn(kNames)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace sv
