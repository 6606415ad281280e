// Keystroke to diagnostics: a one-byte change sent to `stagetool lsp` until
// its diagnostics for that version come back, against `stagetool check` of
// the same file as a process, and the floor: the server's analysis alone
// (saved bytes, load, check, positions) with no process or protocol around
// it. Medians of 100 on the widest stage (twelve rows of 255).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_stage.h"
#include "tests/lsp/lsp_client.h"
#include "tests/support/child_process.h"
#include "tools/stage_lsp/stage_analysis.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
constexpr int kRuns = 100;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // `values` must not be empty. An even count gives the upper of the two middle values: of 100,
  // index 50, the 51st smallest.
  return values[values.size() / 2];
}

// "Neovim's" view of a CR LF file: LF lines.
std::string LfLines(const std::string& crlf) {
  // A row of 255 digits and CR LF, 257 bytes, becomes 256; AnalysisAlone counts on that.
  std::string text;
  for (char c : crlf)
    if (c != '\r') text += c;
  return text;
}

double KeystrokeToDiagnostics(const std::string& path, const std::string& text) {
  sv::testing::LspClient client;
  client.Initialize({"utf-16"});
  const std::string uri = sv::testing::FileUri(path);
  client.Notify("textDocument/didOpen",
                {{"textDocument", {{"uri", uri}, {"languageId", "stage"}, {"version", 1}, {"text", text}}}});
  // Takes the diagnostics of the opening, so the first timed run does not receive them as its own.
  client.DiagnosticsFor(uri);
  std::vector<double> runs;
  for (int version = 2; version < kRuns + 2; ++version) {
    // Positions count from 0, and one character replaces one, so the same range fits every
    // version. That cell starts as '3', since (5 * 255 + 100) % 4 = 3; even versions write x and
    // odd ones 1, so each change alters the text.
    const json range = {{"start", {{"line", 5}, {"character", 100}}}, {"end", {{"line", 5}, {"character", 101}}}};
    const json change = {{"range", range}, {"text", version % 2 == 0 ? "x" : "1"}};
    const auto start = Clock::now();
    client.Notify("textDocument/didChange",
                  {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", json::array({change})}});
    const json published = client.DiagnosticsFor(uri);
    runs.push_back(Microseconds(Clock::now() - start));
    // An answer for another version is only reported; its time stays in the median.
    if (published["version"] != version) std::fprintf(stderr, "lsp_bench: diagnostics of another version\n");
  }
  return Median(runs);
}

// Each run times fork, exec, the check and the exit together. It reads the file on disk, while the
// edits behind the other two figures are made in memory; the exit status is not looked at.
double CheckProcess(const std::string& path) {
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int nothing = ::open("/dev/null", O_WRONLY);
      ::dup2(nothing, 1);
      ::execl(STAGEVIEW_STAGETOOL, STAGEVIEW_STAGETOOL, "check", path.c_str(), nullptr);
      ::_exit(127);
    }
    ::waitpid(pid, nullptr, 0);
    runs.push_back(Microseconds(Clock::now() - start));
  }
  return Median(runs);
}

double AnalysisAlone(const std::string& path, const std::string& text) {
  sv::SavedForm form;
  // The edited text has LF lines, but the file it stands for has CR LF.
  form.crlf = true;
  std::vector<double> runs;
  std::size_t findings = 0;
  for (int i = 0; i < kRuns; ++i) {
    std::string edited = text;
    // Row 5, column 100, with 256 bytes to a row: offset 1380, the same cell that
    // KeystrokeToDiagnostics changes. The copy and the edit come before the clock starts.
    edited[5 * 256 + 100] = i % 2 == 0 ? 'x' : '1';
    const auto start = Clock::now();
    const sv::BufferText buffer(std::move(edited));
    const sv::StageAnalysis analysis(path, buffer, form);
    // The sum is looked at after the loop, so an analysis that finds nothing in any run gets
    // noticed.
    findings += analysis.Findings(sv::PositionEncoding::Utf16).size();
    runs.push_back(Microseconds(Clock::now() - start));
  }
  if (findings == 0) std::fprintf(stderr, "lsp_bench: the analysis found nothing\n");
  return Median(runs);
}

}  // namespace

int main() try {
  const sv::bench::ScratchStage stage;
  const std::string path = stage.WriteMap("media/wide.txt", 12, 255, "0123");
  const std::string text = LfLines(e2e::ReadWholeFile(path));
  const double lsp = KeystrokeToDiagnostics(path, text);
  const double check = CheckProcess(path);
  const double floor = AnalysisAlone(path, text);
  std::printf("| figure (median of %d, widest stage) | microseconds | ratio to the analysis alone |\n", kRuns);
  std::printf("| --- | ---: | ---: |\n");
  std::printf("| keystroke to diagnostics, stagetool lsp | %.0f | %.1f |\n", lsp, lsp / floor);
  std::printf("| stagetool check as a process | %.0f | %.1f |\n", check, check / floor);
  std::printf("| the analysis alone (floor) | %.0f | 1.0 |\n", floor);
  // Below 1, the running server answers sooner than a fresh process does.
  std::printf("\nkeystroke to diagnostics / check as a process: %.3f\n", lsp / check);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "lsp_bench: %s\n", e.what());
  return 1;
}
