// What the server knows of one stage buffer: the bytes it will be saved
// as, those bytes loaded as the viewer loads a file, and check's findings
// on them; and, from those, each answer the editor asks for, in the
// buffer's own positions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "stage/stage_file.h"
#include "tools/stage_lsp/buffer_text.h"
#include "tools/stage_lsp/saved_form.h"
#include "tools/stage_window/stage_goto.h"
#include "tools/stagetool/stage_check.h"

namespace sv {

struct TextRange {
  TextPosition start;
  TextPosition end;
};

// Check's two ranks as the protocol's severities.
enum class Severity { Error = 1, Warning = 2 };

struct Finding {
  TextRange range;
  Severity severity = Severity::Warning;
  std::string kind;
  std::string message;
};

struct TextEdit {
  TextRange range;
  std::string newText;
};

// The token types of the grid, in the legend's order.
enum class CellToken { Block, CharacterTwo, CharacterThree, Other };
inline constexpr const char* kCellTokenNames[] = {"keyword", "function", "type", "comment"};

class StageAnalysis {
 public:
  // `file` names the stage in check's messages.
  StageAnalysis(const std::string& file, const BufferText& buffer, const SavedForm& form);

  const StageReport& Report() const { return report_; }
  const std::string& SavedBytes() const { return saved_.bytes; }
  std::vector<Finding> Findings(PositionEncoding encoding) const;
  // The click's words for the cell at `offset` of the buffer, with the
  // scroll columns of the view that show it; none where no cell is.
  std::optional<std::string> Hover(std::size_t offset) const;
  // The cell at a buffer offset, if one is there.
  std::optional<CellAt> CellAtOffset(std::size_t offset) const;
  // Where the cell at a buffer offset lies in the saved bytes, as
  // `stagetool view --goto` takes a place.
  FilePosition SavedPosition(std::size_t offset) const;
  // The buffer offset of LINE:COLUMN of the saved bytes (a click's place).
  std::size_t BufferOffset(FilePosition place) const;
  // The protocol's relative encoding: five numbers a run of cells of one type.
  std::vector<unsigned> SemanticTokens(PositionEncoding encoding) const;
  // The mend for LF line ends: a CR before each LF that has none.
  std::vector<TextEdit> CrLfMend(PositionEncoding encoding) const;
  // The lf-line-end finding, if check has one.
  const StageWarning* LfLineEnd() const;

 private:
  TextRange SavedRange(long long savedOffset, PositionEncoding encoding) const;
  long long SavedOffsetOf(const StageWarning& warning) const;

  const BufferText& buffer_;
  SavedText saved_;
  StageFile stage_;
  StageReport report_;
};

}  // namespace sv
