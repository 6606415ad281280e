// A map file read for the save watch: one whole version of it or none.
#include "stage/stage_file.h"

#include <cerrno>

#include "platform/owned_fd.h"
#include "platform/save_watch.h"
#include "platform/text_file.h"

namespace sv {

SavedRead ReadSavedStageBytes(const std::string& path, StageBytes& stage, std::string& error) {
  // The open's own cause: the file may be back by the time anything else
  // looks. errno stays 0 when the open worked but found no regular file.
  errno = 0;
  const OwnedFd file(OpenRegularFile(path, error));
  if (file.Get() < 0) return errno == ENOENT ? SavedRead::Gone : SavedRead::Failed;
  bool read = false;
  const bool whole = ReadOneVersion(file.Get(), [&] { read = ReadOpenStage(file.Get(), path, stage, error); });
  if (!whole) return SavedRead::Unsettled;
  return read ? SavedRead::Read : SavedRead::Failed;
}

}  // namespace sv
