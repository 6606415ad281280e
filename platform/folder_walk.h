// Folders reached one name at a time, so that the kernel never follows a
// link on its own: each folder passed through and each link met is shown to
// a rule first, which may stop the walk there.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/owned_fd.h"

namespace sv {

// As the kernel's own bound on the links of one lookup.
inline constexpr int kMostLinksFollowed = 40;

// Why a walk stopped: the system's error number, and a rule's own words
// when a rule stopped it (empty: the error number says it).
struct WalkRefusal {
  int error = 0;
  std::string why;
};

// Judges `reached`, a name met in the folder `folder`: a folder to pass
// through, or a link before it is read and followed. Nothing lets it by.
using WalkRule = std::function<std::optional<WalkRefusal>(const struct stat& folder, const struct stat& reached)>;

// The rule Linux applies with fs.protected_symlinks on, whatever that
// setting: a link in a sticky, world-writable folder is followed only if
// its owner is the user or the folder's owner (else EACCES).
std::optional<WalkRefusal> FollowAsProtected(const struct stat& folder, const struct stat& reached);

struct FolderReached {
  OwnedFd folder;  // O_PATH; not Valid when the walk stopped
  struct stat info {};
  std::string walked;  // the names walked, up to where it stopped, for messages
  WalkRefusal refusal;
};

// The folder `path` names from the folder `startFd` (AT_FDCWD: the working
// folder; an absolute path starts at "/"). ".." is the parent of the folder
// reached, as the kernel has it. Each link counts against `linksLeft`
// (ELOOP when none is left); its target goes on from the link's folder.
FolderReached WalkToFolder(int startFd, const std::string& path, const WalkRule& rule, int& linksLeft);

}  // namespace sv
