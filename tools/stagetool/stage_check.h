// What the viewer will make of a map file that its author may not expect:
// the row rules' traps, cells that draw nothing, rows that do not fill the
// map, lines that are never read.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "stage/stage_file.h"

namespace sv {

struct StageWarning {
  int line = 0;    // 1-based line of the file as an editor counts them: an LF ends a line
  int column = 0;  // 1-based byte within that line
  int row = -1;    // the map row (0 to 11) it is about; -1 for none
  std::string kind;
  std::string message;
};

struct StageReport {
  std::string file;
  int rows = 0;   // rows the file supplied, 0 to 12
  int width = 0;  // MapWidth: the length of row 0
  int maxScrollColumn = 0;
  std::vector<StageWarning> warnings;  // in file order
};

// The findings over the bytes `stage` was loaded from. `file` names it in
// the report.
StageReport CheckStage(const std::string& file, const StageFile& stage);

// Check's rank: the line ends that run rows together cause most of what
// follows them, so they come before every other finding.
bool IsLineEndCause(const StageWarning& warning);

// One "FILE:LINE:COLUMN: message" line per warning, then the summary line.
void PrintReport(const StageReport& report, std::ostream& out);
void PrintWarnings(const StageReport& report, std::ostream& out);
// "FILE: 12 rows, 40 columns wide; ...; 7 warnings", one line.
void PrintSummary(const StageReport& report, std::ostream& out);

// The report as one JSON object. Strings are escaped byte by byte: a byte
// above 0x7F is written as \u00XX, so taking each code point below 256 as
// one byte gives the original bytes back.
void PrintReportJson(const StageReport& report, std::ostream& out);

}  // namespace sv
