// The checks. Every finding is read off the rows as the loader left them and
// the file positions around each row; none of them cuts rows itself.
#include "tools/stagetool/stage_check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string_view>

#include "platform/text_file.h"
#include "stage/cell_map.h"
#include "stage/printed_name.h"

namespace sv {

namespace {

constexpr int kCR = '\r';
constexpr int kLF = '\n';
constexpr int kRowLimit = kRowCapacity - 1;  // characters a row can hold
constexpr int kLastRow = kMapRows - 1;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string Hex(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", byte);
  return text;
}

std::string Count(long long n, const std::string& singular, const std::string& plural) {
  return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

// "empty" or "40 characters".
std::string Length(int n) { return n == 0 ? "empty" : Count(n, "character", "characters"); }

// `name` as one word that a POSIX shell (bash, zsh too) takes as it stands:
// quoted unless every character is plain, after "-- " when it would read as
// an option. A name with control characters goes in $'...' (bash, zsh and
// POSIX shells since 2024), which reads PrintedName's escapes, so that the
// word stays on its line.
std::string ShellArgument(const std::string& name) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-./+,:@%").find(c) != std::string_view::npos;
  };
  std::string word = name.starts_with('-') ? "-- " : "";
  if (!name.empty() && std::all_of(name.begin(), name.end(), plain)) return word + name;
  // Within quotes a backslash is itself: only what PrintedName escapes
  // besides it needs $'...', which not every sh reads.
  std::string backslashesAside = name;
  std::replace(backslashesAside.begin(), backslashesAside.end(), '\\', '_');
  const bool escaped = PrintedName(backslashesAside) != backslashesAside;
  const std::string printed = escaped ? PrintedName(name) : name;
  word += escaped ? "$'" : "'";
  for (char c : printed) word += c != '\'' ? std::string(1, c) : escaped ? "\\'" : "'\\''";
  return word + '\'';
}

// "row 3" or "rows 3 to 11".
std::string Range(const std::string& singular, const std::string& plural, int first, int last) {
  return first == last ? singular + " " + std::to_string(first)
                       : plural + " " + std::to_string(first) + " to " + std::to_string(last);
}

// "column 41 stays empty", "columns 41 to 60 stay empty".
std::string Columns(int first, int last, const std::string& verbOne, const std::string& verbMany) {
  return Range("column", "columns", first, last) + " " + (first == last ? verbOne : verbMany);
}

// How a map byte is named in a message.
std::string ByteName(unsigned char b) {
  if (b == ' ') return "space";
  if (b == '\t') return "tab";
  if (b == '\'') return "apostrophe";
  if (b > ' ' && b < 0x7F) return std::string("'") + static_cast<char>(b) + "'";
  return "byte " + Hex(b);
}

class StageChecker {
 public:
  StageChecker(const std::string& file, const StageFile& stage)
      : stage_(stage),
        map_(stage.map),
        bytes_(stage.file.bytes),
        cellMap_(stage),
        lines_(cellMap_.Lines()),
        size_(static_cast<long long>(bytes_.size())) {
    report_.file = file;
    report_.width = map_.MapWidth;
    report_.maxScrollColumn = MaxScrollColumn(map_);
    visibleColumns_ = std::max(map_.MapWidth, kViewColumns);
    if (stage.rows[0].read && Text(0).starts_with(kByteOrderMark))
      byteOrderMark_ = static_cast<int>(kByteOrderMark.size());
  }

  StageReport Run() {
    while (report_.rows < kMapRows && stage_.rows[static_cast<std::size_t>(report_.rows)].read) ++report_.rows;
    const int stuck = FirstStuckRow();
    for (int r = 0; r < std::min(report_.rows, stuck); ++r) CheckRow(r);
    WarnLineEnds();
    WarnCells();
    if (stuck < kMapRows) WarnStuckRows(stuck);
    if (report_.rows < kMapRows) WarnMissingRows();
    if (report_.rows == kMapRows && stuck == kMapRows) WarnUnreadLines();
    // Line end causes first (IsLineEndCause); the rest in file order.
    std::stable_sort(report_.warnings.begin(), report_.warnings.end(), [](const auto& a, const auto& b) {
      if (IsLineEndCause(a) != IsLineEndCause(b)) return IsLineEndCause(a);
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return report_;
  }

 private:
  const RowSpan& Span(int r) const { return stage_.rows[static_cast<std::size_t>(r)]; }
  std::string_view Text(int r) const {
    return {map_.MapData[static_cast<std::size_t>(r)].data(), static_cast<std::size_t>(RowLength(map_, r))};
  }
  // The file's byte at `offset`, or -1 outside the file.
  int Byte(long long offset) const {
    return offset >= 0 && offset < size_ ? static_cast<unsigned char>(bytes_[static_cast<std::size_t>(offset)]) : -1;
  }
  std::string LineOf(long long offset) const { return "line " + std::to_string(lines_.Line(offset)); }
  std::string LineLengthAt(long long offset) const {
    const long long length = lines_.LineLength(lines_.Line(offset));
    if (length < 0) {
      const long long lineStart = offset - lines_.Column(offset) + 1;
      return "line of more than " + Count(size_ - lineStart, "character", "characters");
    }
    return "line of " + Count(length, "character", "characters");
  }

  void Warn(long long offset, int row, std::string kind, std::string message) {
    report_.warnings.push_back({lines_.Line(offset), lines_.Column(offset), row, std::move(kind), std::move(message)});
  }

  // A row that took no byte: a lead byte is the file's last, and every read
  // from there stops before it.
  int FirstStuckRow() const {
    for (int r = 0; r < report_.rows; ++r)
      if (Span(r).end == Span(r).start) return r;
    return kMapRows;
  }

  void CheckRow(int r) {
    const bool runsOn = CheckLineEndsInside(r);
    CheckRowEnd(r, runsOn);
    if (r == 0) CheckByteOrderMark();
    CheckCells(r);
    CheckWidth(r);
  }

  // CRs and LFs that the row took as characters, noted for WarnLineEnds.
  // True when the row ran on across a lone CR or LF.
  bool CheckLineEndsInside(int r) {
    const std::string_view text = Text(r);
    bool runsOn = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const long long at = cellMap_.OffsetOfCell(r, static_cast<int>(i));
      if (text[i] == kLF && Byte(at - 1) != kCR) {
        loneLf_.Add(at, r);
        runsOn = true;
      }
      if (text[i] != kCR) continue;
      if (Byte(at + 1) != kLF) {
        loneCr_.Add(at, r);
        runsOn = true;
      } else if (i + 1 < text.size()) {
        // Inside the row, a CR LF is only kept when the CR is the second
        // byte of a pair.
        Warn(at - 1, r, "lead-byte-cr",
             "Shift-JIS lead byte " + Hex(Byte(at - 1)) + " takes the CR after it: the LF is a character and row " +
                 std::to_string(r) + " runs on into " + LineOf(at + 2));
      }
    }
    return runsOn;
  }

  // One warning for each kind of lone line end, at its first: the cause of
  // the rows running together, and how to mend it. A lone CR in a file of CR
  // LF lines is a stray byte rather than the file's line end.
  void WarnLineEnds() {
    const bool crlfFree = bytes_.find("\r\n") == std::string_view::npos;
    const std::string save = "; save the file with CR LF line ends: set the editor's line ends to CRLF, ";
    const std::string editorConfig = "use the .editorconfig that `stagetool init` writes";
    if (loneLf_.count > 0)
      Warn(loneLf_.first, loneLf_.firstRow, "lf-line-end",
           "line ends in LF without CR: the viewer ends rows only at CR LF, so rows run on across it and lines run "
           "together (" +
               loneLf_.Where("such LF", "such LFs") + ")" + save + "run `unix2dos " + ShellArgument(report_.file) +
               "`, or " + editorConfig);
    if (loneCr_.count > 0)
      Warn(loneCr_.first, loneCr_.firstRow, "cr-line-end",
           "CR without LF: the viewer ends rows only at CR LF, so rows run on across it (" +
               loneCr_.Where("such CR", "such CRs") + ")" + (crlfFree ? save + "or " + editorConfig : ""));
  }

  // How the row ended, when not at a CR LF or at the end of the file.
  void CheckRowEnd(int r, bool runsOn) {
    const RowSpan& span = Span(r);
    const long long stop = cellMap_.OffsetOfCell(r, RowLength(map_, r));
    const int next = Byte(stop);
    const std::string row = std::to_string(r);
    const std::string nextRow = std::to_string(r + 1);
    if (next == -1) return;
    if (next == 0) {
      const long long skipped = span.end - stop - 1;
      std::string where = span.end < size_ ? "row " + nextRow + " starts at " + LineOf(span.end) + " column " +
                                                 std::to_string(lines_.Column(span.end))
                                           : "they run to the end of the file";
      Warn(stop, r, "zero-byte",
           "zero byte ends row " + row + " here; the " + Count(skipped, "byte", "bytes") +
               " read after it for the row are skipped, and " + where);
    } else if (next == kCR && Byte(stop + 1) == kLF && span.end == stop + 2) {
      return;
    } else if (span.end == stop && IsLeadByte(static_cast<unsigned char>(next))) {
      // A lead byte that is the file's last is told of with the rows it empties.
      if (stop + 1 < size_ && r < kLastRow)
        Warn(stop, r, "lead-byte-cut",
             "Shift-JIS lead byte " + Hex(next) + " would be the 255th character of row " + row +
                 ": the row ends before it, at 254 characters, and the pair begins row " + nextRow);
    } else if (span.end == stop) {
      CheckFullRowEnd(r, runsOn);
    }
  }

  // A row that took all 255 bytes it could.
  void CheckFullRowEnd(int r, bool runsOn) {
    const long long stop = cellMap_.OffsetOfCell(r, kRowLimit);
    const std::string row = std::to_string(r);
    const std::string nextRow = std::to_string(r + 1);
    if (Byte(stop - 1) == kCR && Byte(stop) == kLF) {
      Warn(stop - 1, r, "crlf-split",
           LineLengthAt(stop - 1) + ": its CR stays in row " + row +
               (r < kLastRow ? " and the LF starts row " + nextRow : " as a character"));
    } else if (r == kLastRow) {
      // What follows the twelfth row is never read: told of as unread lines.
    } else if (Byte(stop) == kCR && Byte(stop + 1) == kLF) {
      Warn(stop, r, "empty-row",
           LineLengthAt(stop) + " fills row " + row + ": its CR LF is read as row " + nextRow + ", which is empty");
    } else if (!runsOn) {
      Warn(stop, r, "line-cut",
           LineLengthAt(stop) + " is longer than a row: row " + row + " takes 255 of them, the rest goes on in row " +
               nextRow + " and every later line moves down a row");
    }
  }

  void CheckByteOrderMark() {
    if (byteOrderMark_ == 0) return;
    Warn(0, 0, "byte-order-mark",
         "byte-order mark: its 3 bytes are the first 3 cells of row 0 and draw nothing; they push row 0 three columns "
         "right of the rows below and make the map 3 columns wider");
  }

  // Cells in view that draw nothing, noted by kind of byte for WarnCells.
  // '0' is the map's own empty cell; CR, LF and the byte-order mark are told
  // of on their own.
  void CheckCells(int r) {
    const std::string_view text = Text(r);
    const std::size_t skip = r == 0 ? static_cast<std::size_t>(byteOrderMark_) : 0;
    const std::size_t inView = std::min(text.size(), static_cast<std::size_t>(visibleColumns_));
    for (std::size_t i = skip; i < inView; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      if (b == '0' || b == kCR || b == kLF || ChipImageFor(stage_.chips, b) != kNoImage) continue;
      // Every byte above 0x7F counts as 0x80.
      cells_[b < 0x80 ? b : 0x80].Add(cellMap_.OffsetOfCell(r, static_cast<int>(i)), r);
    }
  }

  // One warning per kind of byte for the whole map, at its first cell.
  void WarnCells() {
    for (const auto& [key, found] : cells_) {
      const auto first = static_cast<unsigned char>(Byte(found.first));
      std::string what;
      if (first >= '0' && first <= '9')
        what = ByteName(first) + " draws nothing: there is no sprite for " + static_cast<char>(first);
      else if (key == 0x80)
        what = "bytes above 0x7F (first " + Hex(first) + ") are not digits and draw nothing";
      else
        what = ByteName(first) + " is not a digit and draws nothing";
      Warn(found.first, found.firstRow, "draws-nothing", what + " (" + found.Where("cell", "cells") + ")");
    }
  }

  // Rows are measured against row 0, the map's width; the byte-order mark
  // is told of on its own, so rows are not counted short by it.
  void CheckWidth(int r) {
    const int length = RowLength(map_, r);
    const long long end = cellMap_.OffsetOfCell(r, length);
    const std::string row = std::to_string(r);
    const int width = map_.MapWidth - (r > 0 ? byteOrderMark_ : 0);
    if (r == 0) {
      if (map_.MapWidth < kViewColumns)
        Warn(end, 0, "narrow-map",
             "row 0 is " + Length(length) +
                 ", narrower than the 32-column view: the map never scrolls, and past the end of each row the view's "
                 "columns up to 32 stay empty");
    } else if (length < width) {
      Warn(end, r, "short-row",
           "row " + row + " is " + Length(length) + ", shorter than row 0 (" + std::to_string(map_.MapWidth) + "): " +
               Columns(length + 1, visibleColumns_, "of row " + row + " stays empty", "of row " + row + " stay empty"));
    } else if (length > visibleColumns_) {
      Warn(cellMap_.OffsetOfCell(r, visibleColumns_), r, "long-row",
           "row " + row + " is " + Length(length) + ", longer than " +
               (map_.MapWidth < kViewColumns ? std::string("the 32-column view")
                                             : "row 0 (" + std::to_string(map_.MapWidth) + ")") +
               ": " + Columns(visibleColumns_ + 1, length, "never comes into view", "never come into view"));
    }
  }

  void WarnStuckRows(int first) {
    const long long at = Span(first).start;
    Warn(at, first, "lead-byte-at-end",
         "the file ends in Shift-JIS lead byte " + Hex(Byte(at)) +
             ", which has no byte to pair with: it is never read, and " + Range("row", "rows", first, kLastRow) +
             (first == kLastRow ? " comes" : " come") + " out empty");
  }

  void WarnMissingRows() {
    const int n = report_.rows;
    const std::string ends = n == 0 ? "the file is empty" : "the file ends after " + Count(n, "row", "rows");
    const std::string kept =
        n == kLastRow ? "row 11 keeps what it held before (nothing at the first load, the old row after a reload)"
                      : Range("row", "rows", n, kLastRow) +
                            " keep what they held before (nothing at the first load, the old rows after a reload)";
    Warn(size_, n, "missing-rows", ends + ": " + kept);
  }

  void WarnUnreadLines() {
    const long long from = Span(kLastRow).end;
    if (from >= stage_.file.fileSize) return;
    // The line end of the last row read is no line of its own.
    const std::string_view rest = bytes_.substr(static_cast<std::size_t>(from));
    if (stage_.file.Whole() && (rest == "\r\n" || rest == "\n")) return;
    Warn(from, -1, "unread-lines",
         "only twelve rows are read: " + (stage_.file.Whole() ? UnreadLines(from) : UnreadBytes(from)) + " never read");
  }

  // "lines 13 to 15 are", "the rest of line 12 is".
  std::string UnreadLines(long long from) const {
    const int first = lines_.Line(from);
    const int last = lines_.Line(size_ - 1);
    const bool midLine = lines_.Column(from) > 1;
    const int firstWhole = midLine ? first + 1 : first;
    std::string what = midLine ? "the rest of line " + std::to_string(first) : "";
    if (firstWhole <= last) what += (midLine ? " and " : "") + Range("line", "lines", firstWhole, last);
    const bool one = midLine ? firstWhole > last : first == last;
    return what + (one ? " is" : " are");
  }

  // Only the start of what follows was read: how much there is, not how
  // many lines.
  std::string UnreadBytes(long long from) const {
    const std::string bytes = Count(stage_.file.fileSize - from, "byte", "bytes");
    if (!lines_.LineAfter(from)) return "the rest of the file, " + bytes + ", is";
    const std::string line = std::to_string(lines_.Line(from));
    return (lines_.Column(from) > 1 ? "the rest of line " + line : "line " + line) + " and the lines after it, " +
           bytes + " in all, are";
  }

  // Where a kind of finding was seen: how often, and first where.
  struct Seen {
    int count = 0;
    long long first = 0;
    int firstRow = 0;
    int lastRow = 0;

    void Add(long long offset, int row) {
      if (count++ == 0) {
        first = offset;
        firstRow = row;
      }
      lastRow = row;
    }
    // "3 cells in row 0", "40 cells in rows 0 to 11".
    std::string Where(const std::string& singular, const std::string& plural) const {
      return Count(count, singular, plural) + " in " + Range("row", "rows", firstRow, lastRow);
    }
  };

  const StageFile& stage_;
  const MapState& map_;
  std::string_view bytes_;
  CellMap cellMap_;
  const LineIndex& lines_;
  long long size_;
  int visibleColumns_ = kViewColumns;
  int byteOrderMark_ = 0;  // its length at the start of row 0, or 0
  Seen loneLf_, loneCr_;
  std::map<int, Seen> cells_;  // by byte, every byte above 0x7F as 0x80
  StageReport report_;
};

void WriteJsonString(std::string_view text, std::ostream& out) {
  out << '"';
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      out << '\\' << c;
    } else if (b < 0x20 || b >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
      out << escaped;
    } else {
      out << c;
    }
  }
  out << '"';
}

}  // namespace

bool IsLineEndCause(const StageWarning& warning) {
  return warning.kind == "lf-line-end" || warning.kind == "cr-line-end";
}

StageReport CheckStage(const std::string& file, const StageFile& stage) { return StageChecker(file, stage).Run(); }

void PrintWarnings(const StageReport& report, std::ostream& out) {
  for (const StageWarning& w : report.warnings)
    out << PrintedName(report.file) << ':' << w.line << ':' << w.column << ": " << w.message << '\n';
}

void PrintReport(const StageReport& report, std::ostream& out) {
  PrintWarnings(report, out);
  PrintSummary(report, out);
}

void PrintSummary(const StageReport& report, std::ostream& out) {
  out << PrintedName(report.file) << ": " << Count(report.rows, "row", "rows") << ", " << report.width
      << " columns wide; ";
  if (report.maxScrollColumn > 0)
    out << "the view scrolls from column 0 to " << report.maxScrollColumn;
  else
    out << "the view does not scroll";
  out << "; "
      << (report.warnings.empty() ? "no warnings"
                                  : Count(static_cast<long long>(report.warnings.size()), "warning", "warnings"))
      << '\n';
}

void PrintReportJson(const StageReport& report, std::ostream& out) {
  out << "{\"file\":";
  WriteJsonString(report.file, out);
  out << ",\"rows\":" << report.rows << ",\"width\":" << report.width
      << ",\"maxScrollColumn\":" << report.maxScrollColumn << ",\"warnings\":[";
  for (std::size_t i = 0; i < report.warnings.size(); ++i) {
    const StageWarning& w = report.warnings[i];
    out << (i > 0 ? "," : "") << "{\"line\":" << w.line << ",\"column\":" << w.column << ",\"row\":";
    if (w.row >= 0)
      out << w.row;
    else
      out << "null";
    out << ",\"kind\":";
    WriteJsonString(w.kind, out);
    out << ",\"message\":";
    WriteJsonString(w.message, out);
    out << '}';
  }
  out << "]}\n";
}

}  // namespace sv
