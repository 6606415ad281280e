// Both messages go to every view, which each look at the device and inode
// and answer "ok" for their own file; a view that is busy misses one text,
// and shows the next.
#include "tools/stage_window/editor_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <variant>

#include "platform/lock_directory.h"
#include "stage/stage_file.h"

namespace sv {

namespace {

// Sends an editor's unsaved text, or the word to show the saved file, to the user's views, and
// gathers the clicks that come back. Messages name a file by device and inode, so ShowEditorText
// has the channel remember the path under that pair before the text goes out, and Take looks the
// pair up to return the editor's own name. Start must have succeeded before a text is sent, or it
// carries process id 0 and brings no clicks. Both senders end in Tell, where -1 is a failure and 0
// means no view showed it.
static_assert(kMaxEditorTextBytes == kStagePrefixBytes, "a view is sent what it would read of a file");

// A view answers at its next frame; a stopped one must not hold the editor long.
constexpr std::chrono::milliseconds kAnswerTimeout{1000};

bool Identify(const std::string& path, struct stat& info, std::string& error) {
  if (::stat(path.c_str(), &info) == 0) return true;
  error = "cannot open " + path + ": " + std::strerror(errno);
  return false;
}

// Sends `message` to every view and counts the ones that show it.
int Tell(const std::string& message, std::string& error) {
  const std::string dir = UserLockDirectory(error);
  if (dir.empty()) return -1;
  int shown = 0;
  for (const ViewAnswer& answer : AskEveryView(dir, message, kAnswerTimeout)) {
    if (answer.line == "ok") ++shown;
  }
  return shown;
}

}  // namespace

// The result points into `text`, so the caller's bytes must outlive it.
std::string_view EditorTextPrefix(std::string_view text) {
  if (text.size() <= kMaxEditorTextBytes) return text;
  // The search starts at the last index that fits, so the line end itself is kept: one at index 99
  // gives 100 bytes. With none in reach this is 0, and the row ends alone decide the cut.
  const std::size_t lastLineEnd = text.rfind('\n', kMaxEditorTextBytes - 1);
  const std::size_t lines = lastLineEnd == std::string_view::npos ? 0 : lastLineEnd + 1;
  MapState map;
  const RowSpans rows = LoadMapBytes(text.substr(0, kMaxEditorTextBytes), map);
  const auto rowsEnd = static_cast<std::size_t>(rows.back().end);
  return text.substr(0, std::max(lines, rowsEnd));
}

bool EditorBackChannel::Start(std::string& error) {
  const std::string dir = UserLockDirectory(error);
  started_ = !dir.empty() && listener_.Start(dir, error, EditorSocketName(::getpid()));
  return started_;
}

pid_t EditorBackChannel::Pid() const { return started_ ? ::getpid() : 0; }

std::vector<EditorClickAt> EditorBackChannel::Take(std::vector<std::string>& complaints) {
  std::vector<EditorClickAt> clicks;
  if (!started_) return clicks;
  long strays = 0;
  listener_.Take(
      [&](const ViewMessage& message) {
        const auto* click = std::get_if<EditorClick>(&message);
        // A message of another kind gets end() too, so the one test below catches both it and a
        // click on an unknown file.
        const auto path = click != nullptr ? paths_.find({click->device, click->inode}) : paths_.end();
        if (path != paths_.end()) {
          clicks.push_back({path->second, click->line, click->column});
        } else {
          ++strays;
        }
        return std::string();
      },
      complaints);
  if (strays > 0) {
    complaints.push_back(std::to_string(strays) +
                         " message(s) that were no click on a file this editor showed: ignored");
  }
  return clicks;
}

void EditorBackChannel::Remember(const std::string& path, std::uint64_t device, std::uint64_t inode) {
  // A later name for the same file replaces the earlier one. Entries outlast ShowSavedFile, so a
  // late click still finds its path.
  paths_[{device, inode}] = path;
}

int ShowEditorText(const std::string& path, std::string_view bytes, EditorBackChannel& editor, std::string& error) {
  struct stat info {};
  if (!Identify(path, info, error)) return -1;
  editor.Remember(path, info.st_dev, info.st_ino);
  const EditorText text{info.st_dev, info.st_ino, editor.Pid(), std::string(EditorTextPrefix(bytes))};
  return Tell(FormatEditorText(text), error);
}

int ShowSavedFile(const std::string& path, std::string& error) {
  struct stat info {};
  if (!Identify(path, info, error)) return -1;
  return Tell(FormatSavedFile({info.st_dev, info.st_ino}), error);
}

}  // namespace sv
