// Options are parsed by hand: a few commands with a handful of options each.
// --help and --version win wherever they stand, as in the GNU tools.
#include "tools/stagetool/command_line.h"

#include <charconv>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>

#include "platform/file_facts.h"
#include "platform/output_file.h"
#include "platform/program_arguments.h"
#include "tools/stage_lsp/language_server.h"
#include "tools/stage_window/editor_command.h"
#include "tools/stagetool/stage_check.h"
#include "tools/stagetool/stage_init.h"
#include "tools/stagetool/stage_render.h"
#include "tools/stagetool/stage_tiled.h"

namespace sv {

namespace {

// Turns the arguments into one command's settings, runs that command and returns its exit status.
// Parse picks the command and lets Parser fill a CommandLine from the remaining words; Run then
// hands it to the function for that command, or to the caller's runView for the window. A failure
// travels up as text in an error string until Fail prints it and gives status 2. RunStageTool adds
// the flush of the output and turns exceptions into that same status, while
// RunStageToolOnStandardStreams collects the output in memory and writes it once at the end.
constexpr const char* kDefaultMap = "media/mapdata.txt";
constexpr const char* kDefaultStageFolder = ".";
constexpr const char* kDefaultPicture = "stage.png";

// Printed word for word, so the defaults, ranges and exit statuses in it are typed by hand. A
// change to kDefaultMap, kDefaultPicture, kMaxZoom or the options in Parser has to be repeated
// here.
constexpr const char* kHelp = R"help(Usage: stagetool check [--json] [FILE]
  or:  stagetool render [-o OUT.png] [--scale 0.5|1] [--column N] [FILE]
  or:  stagetool view [--watch] [--column N] [--zoom N] [--editor CMD] [FILE]
  or:  stagetool view --goto LINE[:COLUMN] [--watch] [FILE]
  or:  stagetool init [DIR]
  or:  stagetool export [-o OUT.tmx] [FILE]
  or:  stagetool import [-o OUT] MAP.tmx|MAP.tmj|MAP.json
  or:  stagetool lsp [--stdio]
Reads a stageview map file, FILE or media/mapdata.txt, exactly as the viewer
reads it, or starts a new stage. check, render and init need no display.

  check                 report what the viewer will make of the file that its
                        author may not expect, one line each as
                        FILE:LINE:COLUMN: message, then a summary line; LF
                        line ends come first, with how to mend them
      --json            the report as one JSON object instead
  render                draw every column of the twelve rows with the viewer's
                        sprites, on black, into a PNG file
  -o, --output=OUT.png  where to write it (default stage.png; - for standard
                        output); a file is replaced whole, keeping its mode,
                        or refused if you may not write it; /dev/stdout and
                        /dev/fd/N are written as the shell opened them
      --scale=0.5|1     the viewer's half size (25-pixel cells, the default)
                        or full size (50-pixel cells)
      --column=N        only the frame the viewer shows at scroll column N
                        (800 x 300 at half size)
  view                  the viewer's window on FILE, straight into the map
                        view: the same keys (Z reads FILE again), Esc ends;
                        the mouse wheel scrolls a column a notch, and a left
                        click on a cell prints FILE:LINE:COLUMN: row R,
                        column C: 'x' on stdout (\xHH for a byte that is
                        not printable ASCII, both bytes of a Shift-JIS
                        pair), or: past the end of row R (N characters)
      --column=N        start at scroll column N (pulled back to the last
                        one the map allows)
      --watch           read FILE again each time it is saved, focused or
                        not, and print on stderr what check finds in it,
                        under a line with the time
      --zoom=N          draw the window N times as large (1 to 4), each
                        pixel a square
      --editor=CMD      on each click also run CMD, split into words as a
                        shell splits them but run without one, with
                        %{file} (an absolute path), %{line} and %{column}
                        replaced in each word
      --goto=LINE[:COLUMN]  show the cell at that place of FILE (as an
                        editor counts it; column 1 unless given) in every
                        view of FILE that runs (the same file, however
                        named), scrolled to the middle where the map allows
                        and outlined for a second, and exit at once; with
                        none running, start one there in the background
                        (with --watch if given) and exit once it is up. A
                        place no cell shows marks the nearest one and says
                        so on stderr. A view too busy to answer (its socket
                        swamped, or no answer within 2 s) may be one of
                        FILE: the goto then says so and starts none
  init                  make DIR (default: the working directory, made if
                        missing) ready for stageview: media/ with a copy of
                        the sample stage and the six sprites, and an
                        .editorconfig that keeps the map file's CR LF line
                        ends and every byte of it; writes nothing at all if
                        any of these files is there already
  export                a map for the Tiled map editor: each line of FILE
                        (cut only at CR LF) a row of tiles, one tile a byte,
                        in the layer 'stage'; beside OUT the tileset
                        stagetiles.tsx and its picture stagetiles.png,
                        rewritten only when they differ; prints check's
                        report on stderr when the viewer's rows differ from
                        those lines
  -o, --output=OUT.tmx  where to write the map (default: FILE's name with
                        .tmx)
  import                the stage file back from a Tiled map (TMX in any
                        layer encoding, or Tiled's JSON): each row of the
                        layer 'stage' a line, ended with CR LF
  -o, --output=OUT      where to write it (default: MAP's name with .txt;
                        - for standard output); a file is replaced whole,
                        keeping its mode, never MAP itself
  lsp                   a language server for stage files on standard input
                        and output, for any editor that speaks the Language
                        Server Protocol: check's findings as the buffer
                        changes, the cell under the cursor, colours for the
                        grid, the mend for LF line ends, and the cursor's
                        cell shown in the stage window (as view --goto);
                        --stdio, which some editors add, changes nothing
  -h, --help            show this help and exit
      --version         show the version and exit

Lines and columns of the file count from 1 as an editor counts them (an LF
ends a line), map rows and scroll columns from 0. check reads only the first
8 KiB of the file. The sprites (render, view, and export's tileset) are read
from media/ in the working directory, as the viewer reads them; check needs
only the map file. Any number of view
windows may run, beside stageview too.

Exit status: 0 done (check: nothing to report; view: Esc or the window
closed; view --goto: the place is shown; lsp: shutdown, then exit), 1
check found warnings (lsp: exit without shutdown, or its input ended or
broke the protocol's framing), 2 a file
cannot be read or written (standard output included; init: or is there
already; view --goto: or a view is too busy to answer), or the command line
is wrong, or import finds what the stage
file cannot hold (flipped tiles, tiles of another tileset, a gap in a row,
...: MAP:LINE: why), 255 view cannot open its window (no display, or a
window program that others could change) or read its sprites.
)help";

enum class Action { Help, Version, Check, Render, View, Init, Export, Import, Lsp };

// What one command line asks for. The initial values stand for options not given, and since Parser
// refuses an option the command does not take, fields foreign to a command keep them. Parse relies
// on the Help default: it returns an untouched CommandLine for --help.
struct CommandLine {
  Action action = Action::Help;
  std::string file = kDefaultMap;  // init: the stage folder
  bool json = false;
  bool watch = false;
  // Empty means that no -o was given. The default cannot be filled in while parsing, because it
  // differs by command and, for export and import, is built from a FILE that may come after the
  // options.
  std::optional<std::string> output;
  int cellPixels = kCellPixels;
  // Optional rather than 0 by default, so that an explicit --column 0 can be told from none: Parse
  // refuses either value beside --goto, and RunRender passes the difference on to RenderStage.
  std::optional<int> scrollColumn;
  int zoom = 1;
  std::string editor;
  std::optional<FilePosition> goTo;
};

// Compares text, not numbers: 1.0 is taken as another spelling of 1, but 0.50 or .5 is refused. On
// an error the cell size stays as it was.
bool ParseScale(const std::string& value, CommandLine& line, std::string& error) {
  if (value == "0.5") {
    line.cellPixels = kCellPixels;
  } else if (value == "1" || value == "1.0") {
    line.cellPixels = kSpritePixels;
  } else {
    error = "--scale takes 0.5 or 1, not '" + value + "'";
    return false;
  }
  return true;
}

bool ParseZoom(const std::string& value, CommandLine& line, std::string& error) {
  int zoom = 0;
  const char* end = value.data() + value.size();
  // from_chars reports success when it stops at the first character that is not a digit, so the
  // test below also wants stop at the end: "2x" gives 2 with stop on the x and is refused. A
  // number too large for int comes back as a failure, and a leading space or plus sign is no
  // number to it.
  auto [stop, failure] = std::from_chars(value.data(), end, zoom);
  if (value.empty() || failure != std::errc() || stop != end || zoom < 1 || zoom > kMaxZoom) {
    // The message lists the values one by one while the test uses kMaxZoom, so the two must change
    // together.
    error = "--zoom takes 1, 2, 3 or 4, not '" + value + "'";
    return false;
  }
  line.zoom = zoom;
  return true;
}

// The command is split once here so that a mistake in it stops the start.
bool ParseEditor(const std::string& value, CommandLine& line, std::string& error) {
  std::vector<std::string> words;
  if (!SplitCommandWords(value, words, error)) return false;
  // Kept as the user typed it. The words split above serve only as the check and are dropped.
  line.editor = value;
  return true;
}

// Only the lower bound is tested, since the width of the stage is not known before its file is
// read. A minus sign parses as part of the number, so "-1" is turned away by the test for column <
// 0 and not as bad syntax.
bool ParseColumn(const std::string& value, CommandLine& line, std::string& error) {
  int column = 0;
  const char* end = value.data() + value.size();
  auto [stop, failure] = std::from_chars(value.data(), end, column);
  if (value.empty() || failure != std::errc() || stop != end || column < 0) {
    error = "--column takes a scroll column (0, 1, 2 ...), not '" + value + "'";
    return false;
  }
  line.scrollColumn = column;
  return true;
}

// LINE or LINE:COLUMN, both from 1.
bool ParseGoto(const std::string& value, CommandLine& line, std::string& error) {
  const std::size_t colon = value.find(':');
  FilePosition position;
  // Reads one whole number from 1 up. The same rule serves both halves, so an empty half, a stray
  // character, a zero or an overflow is refused on either side of the colon.
  auto number = [](std::string_view text, int& n) {
    const char* end = text.data() + text.size();
    auto [stop, failure] = std::from_chars(text.data(), end, n);
    return !text.empty() && failure == std::errc() && stop == end && n >= 1;
  };
  const std::string_view text(value);
  if (!number(text.substr(0, colon), position.line) ||
      (colon != std::string::npos && !number(text.substr(colon + 1), position.column))) {
    error = "--goto takes LINE or LINE:COLUMN, each from 1, not '" + value + "'";
    return false;
  }
  line.goTo = position;
  return true;
}

// Parses the options of check and render and their one FILE, or init's DIR.
class Parser {
 public:
  // Keeps references only, so both arguments must outlive the parser. The action must be set in
  // `line` before Run, because it decides which options are accepted, and args[0] must exist, as
  // it is named in error messages.
  Parser(const std::vector<std::string>& args, CommandLine& line) : args_(args), line_(line) {}

  bool Run(std::string& error) {
    bool fileGiven = false;
    bool optionsEnded = false;
    // Starts after the command word. The loop has no step of its own: next_ moves on as each word
    // is read here, and once more in Value when an option takes the following word.
    for (next_ = 1; next_ < args_.size();) {
      const std::string& arg = args_[next_++];
      // Only the first "--" ends the options. A second one falls to the next branch and is taken
      // as a file name.
      if (!optionsEnded && arg == "--") {
        optionsEnded = true;
      } else if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
        if (line_.action == Action::Lsp) {
          error = "lsp takes no FILE: the editor sends each file it opens, not '" + arg + "'";
          return false;
        }
        // A flag is needed because line_.file usually holds a default already, so its content
        // cannot tell whether the user named a file.
        if (fileGiven) {
          const char* what = line_.action == Action::Init ? "DIR" : "FILE";
          error = std::string("only one ") + what + ", not '" + line_.file + "' and '" + arg + "'";
          return false;
        }
        line_.file = arg;
        fileGiven = true;
      } else if (!Option(arg, error)) {
        return false;
      }
    }
    return true;
  }

 private:
  bool Option(const std::string& arg, std::string& error) {
    // Only long options are split, at the first equals sign. "--scale=1" gives the name --scale
    // and the value 1, and an --editor command may hold further equals signs. A short option stays
    // whole, so "-o=x" is looked up under that full name and is unknown.
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    const std::string name = arg.substr(0, equals);
    std::optional<std::string> inlineValue;
    if (equals != std::string::npos) inlineValue = arg.substr(equals + 1);

    // A flag with a value attached is not tried here: "--json=1" goes on to TakesValue, which does
    // not list it, and ends as an unknown option.
    if (!inlineValue && Flag(name)) return true;
    if (!TakesValue(name)) {
      error = "unknown option '" + arg + "' for " + args_[0];
      return false;
    }
    std::string value;
    if (!Value(name, inlineValue, value, error)) return false;
    if (name == "--scale") return ParseScale(value, line_, error);
    if (name == "--column") return ParseColumn(value, line_, error);
    if (name == "--zoom") return ParseZoom(value, line_, error);
    if (name == "--editor") return ParseEditor(value, line_, error);
    if (name == "--goto") return ParseGoto(value, line_, error);
    // What is left can only be -o or --output, because TakesValue has let no other name through.
    line_.output = value;
    return true;
  }

  // Sets a flag that the command takes; false for anything else.
  bool Flag(const std::string& name) {
    // The assignment yields true, so the flag is set and reported as recognised in one statement.
    if (name == "--json" && line_.action == Action::Check) return line_.json = true;
    if (name == "--watch" && line_.action == Action::View) return line_.watch = true;
    // Accepted without being recorded, as it changes nothing.
    return name == "--stdio" && line_.action == Action::Lsp;
  }

  // Decides per command which names may carry a value. A new name listed here also needs its own
  // branch in Option, or its value ends up as the output path.
  bool TakesValue(const std::string& name) const {
    switch (line_.action) {
      case Action::Render:
        return name == "-o" || name == "--output" || name == "--scale" || name == "--column";
      case Action::View:
        return name == "--column" || name == "--zoom" || name == "--editor" || name == "--goto";
      case Action::Export:
      case Action::Import:
        return name == "-o" || name == "--output";
      default:
        return false;
    }
  }

  // An attached value wins, even an empty one as in "--output=". Otherwise the next word is taken
  // whatever it looks like, which lets "-o -" mean standard output and brings "--column -1" to
  // ParseColumn for a fitting message.
  bool Value(const std::string& name, const std::optional<std::string>& inlineValue, std::string& value,
             std::string& error) {
    if (inlineValue) {
      value = *inlineValue;
      return true;
    }
    if (next_ == args_.size()) {
      error = "option '" + name + "' needs a value";
      return false;
    }
    value = args_[next_++];
    return true;
  }

  const std::vector<std::string>& args_;
  CommandLine& line_;
  // Index of the next unread word, shared by Run and Value so that a word used as a value is not
  // read again as an option or file.
  std::size_t next_ = 1;
};

std::optional<CommandLine> Parse(const std::vector<std::string>& args, std::string& error) {
  CommandLine line;
  // This pass comes before any checking, so "check --bogus --help" prints the help instead of an
  // error. The first of the two options found decides, even where it stands in the place of
  // another option's value. Words after "--" are left alone, so that a file can bear such a name.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return line;
    if (arg == "--version") {
      line.action = Action::Version;
      return line;
    }
  }
  if (args.empty()) {
    error = "missing command: check, render, view, init, export, import or lsp";
    return std::nullopt;
  }
  if (args[0] == "check") {
    line.action = Action::Check;
  } else if (args[0] == "render") {
    line.action = Action::Render;
  } else if (args[0] == "view") {
    line.action = Action::View;
  } else if (args[0] == "init") {
    line.action = Action::Init;
    line.file = kDefaultStageFolder;
  } else if (args[0] == "export") {
    line.action = Action::Export;
  } else if (args[0] == "lsp") {
    line.action = Action::Lsp;
  } else if (args[0] == "import") {
    line.action = Action::Import;
    // There is no default map to import. Clearing the name lets the test after parsing notice a
    // missing MAP, and an empty argument gets the same message.
    line.file.clear();
  } else {
    error = "unknown command '" + args[0] + "': check, render, view, init, export, import or lsp";
    return std::nullopt;
  }
  if (!Parser(args, line).Run(error)) return std::nullopt;
  if (line.action == Action::Import && line.file.empty()) {
    error = "import needs the MAP to read";
    return std::nullopt;
  }
  // Tested once everything is read, so the order of the two options does not matter.
  if (line.goTo && line.scrollColumn) {
    error = "--goto and --column do not go together: the goto chooses the column";
    return std::nullopt;
  }
  return line;
}

// Returns the status as well, so that a caller can report and leave in one statement.
int Fail(const std::string& error, std::ostream& errors) {
  errors << "stagetool: " << error << '\n';
  return kExitFailed;
}

// The status is 2 when the file cannot be read, 1 when there are warnings and 0 when there are
// none; --json changes the form of the report but not the status.
int RunCheck(const CommandLine& line, std::ostream& out, std::ostream& errors) {
  StageFile stage;
  std::string error;
  if (!ReadStageFile(line.file, stage, error)) return Fail(error, errors);
  const StageReport report = CheckStage(line.file, stage);
  if (line.json)
    PrintReportJson(report, out);
  else
    PrintReport(report, out);
  return report.warnings.empty() ? kExitClean : kExitWarnings;
}

// "-o -" is standard output. A file is opened before the drawing, so that a
// destination that cannot be written costs no drawing.
int RunRender(const CommandLine& line, std::ostream& out, std::ostream& errors) {
  const RenderOptions options{line.file, line.cellPixels, line.scrollColumn};
  const std::string destination = line.output.value_or(kDefaultPicture);
  std::string png;
  std::string error;
  // The picture is finished in memory before the first byte goes out, so a failed drawing leaves
  // `out` empty.
  if (destination == "-") {
    if (!RenderStage(options, png, error)) return Fail(error, errors);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    return kExitClean;
  }
  OutputFile output;
  // The order matters and the chain stops at the first failure: Commit is reached only when the
  // destination was opened, the picture drawn and all of it written. Whichever step fails has put
  // its reason into `error`.
  if (!output.Open(destination, error) || !RenderStage(options, png, error) || !output.Write(png, error) ||
      !output.Commit(error))
    return Fail(error, errors);
  return kExitClean;
}

// Gives ExportStage both the stream and the string: the string explains a failure, while the
// stream lets it print a report even when the export succeeds.
int RunExport(const CommandLine& line, std::ostream& errors) {
  const std::string destination = line.output.value_or(WithExtension(line.file, ".tmx"));
  std::string error;
  // Refused because the output is more than one file, and the tileset is placed by the map's own
  // path, which standard output does not have.
  if (destination == "-") return Fail("export writes a map beside its tileset: give a file to -o", errors);
  if (!ExportStage(line.file, destination, errors, error)) return Fail(error, errors);
  return kExitClean;
}

// As render: "-o -" is standard output, and a file is opened first. The map
// is never written over, whatever name reaches it.
int RunImport(const CommandLine& line, std::ostream& out, std::ostream& errors) {
  const std::string destination = line.output.value_or(WithExtension(line.file, ".txt"));
  std::string stage;
  std::string error;
  if (destination == "-") {
    if (!ImportStage(line.file, stage, error)) return Fail(error, errors);
    out.write(stage.data(), static_cast<std::streamsize>(stage.size()));
    return kExitClean;
  }
  // Must come before Open, while the destination is still untouched. It compares the files and not
  // the spelling of their names, so another path to the map is caught too.
  if (SameFile(line.file, destination))
    return Fail("will not write " + destination + " over the map " + line.file, errors);
  OutputFile output;
  // Same order as in RunRender: a map that cannot be converted stops the chain before Write and
  // Commit.
  if (!output.Open(destination, error) || !ImportStage(line.file, stage, error) || !output.Write(stage, error) ||
      !output.Commit(error))
    return Fail(error, errors);
  return kExitClean;
}

int RunInit(const CommandLine& line, std::ostream& errors) {
  std::string mediaSource;
  std::string error;
  // The folder of samples is looked up first, so InitStage is not called at all when there is
  // nothing to copy from. line.file holds the target folder here.
  if (!SampleMediaFolder(mediaSource, error) || !InitStage(line.file, mediaSource, error)) return Fail(error, errors);
  return kExitClean;
}

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors, ViewRunner runView) {
  std::string error;
  const std::optional<CommandLine> line = Parse(args, error);
  // Only mistakes in the command line get the hint about --help. Failures of the commands
  // themselves go through Fail without it.
  if (!line) return Fail(error + "\nTry 'stagetool --help' for more information.", errors);
  switch (line->action) {
    case Action::Help:
      out << kHelp;
      return kExitClean;
    case Action::Version:
      out << "stagetool (stageview) " << STAGEVIEW_VERSION << '\n';
      return kExitClean;
    case Action::Check:
      return RunCheck(*line, out, errors);
    case Action::Render:
      return RunRender(*line, out, errors);
    case Action::View:
      // The values are given by position, so they must follow the order of the fields in
      // ViewOptions. The status of runView is passed on unchanged; its -1 reaches the shell as
      // 255, since an exit status keeps only the low eight bits.
      return runView({line->file, line->scrollColumn.value_or(0), line->watch, line->zoom, line->editor, line->goTo},
                     errors);
    case Action::Init:
      return RunInit(*line, errors);
    case Action::Export:
      return RunExport(*line, errors);
    case Action::Import:
      return RunImport(*line, out, errors);
    case Action::Lsp:
      // The server is not given `out`. RunStageToolOnStandardStreams holds that stream back until
      // the end, and an editor waiting for an answer could not use replies that arrive only then.
      return RunLanguageServer(STAGEVIEW_VERSION, errors);
  }
  // Reached only if the action is none of the values listed above.
  return kExitFailed;
}

}  // namespace

int RunStageTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& errors, ViewRunner runView) {
  try {
    const int status = Run(args, out, errors, runView);
    // A failed flush replaces whatever status the command had, even the 1 of a check with
    // warnings, because a report that did not arrive must not pass for a finished run.
    if (!out.flush()) return Fail("cannot write standard output", errors);
    // Caught apart from the other exceptions, and first, since bad_alloc is itself a
    // std::exception and would otherwise be reported with the library's own text.
    return status;
  } catch (const std::bad_alloc&) {
    return Fail("out of memory", errors);
  } catch (const std::exception& e) {
    return Fail(e.what(), errors);
  }
}

int RunStageToolOnStandardStreams(int argc, char** argv, ViewRunner runView) {
  // RunStageTool handles its own exceptions. This block is for the work around it, where
  // collecting the arguments can run out of memory too.
  try {
    std::vector<std::string> args = ProgramArguments(argc, argv);
    // RunStageTool expects the command at index 0, so the program name is dropped. The test covers
    // a process started with an empty argument list, where erasing begin() would be undefined.
    if (!args.empty()) args.erase(args.begin());
    // Held until the end so that writing it is one checked write and close.
    std::ostringstream out;
    // Errors go to std::cerr at once and are not held back, so they appear before the output
    // collected in `out`.
    const int status = RunStageTool(args, out, std::cerr, runView);
    std::string error;
    // Written whatever the status is, so that the report of a check with warnings is still
    // printed. The flush in RunStageTool only reached memory; a full disk or a closed pipe shows
    // up here and turns the status into 2.
    if (!WriteStandardOutput(out.view(), error)) return Fail(error, std::cerr);
    return status;
  } catch (const std::bad_alloc&) {
    return Fail("out of memory", std::cerr);
  }
}

}  // namespace sv
