// Folders reached one name at a time, so that the system never follows a
// link on its own: each folder passed through and each link met is shown to
// a rule first, which may stop the walk there.
//
// POSIX walks as described below. Windows opens the folder a path names in
// one step and lets Windows follow reparse points (junctions, symbolic
// links) on the way, as every program there does; the rule sees the folder
// reached. Linux refuses only a link another user put in a sticky,
// world-writable folder; Windows has no sticky folder, a symbolic link
// needs a right ordinary users lack, and a folder's creator keeps the right
// to change what is in it, so another user's junction there points nowhere
// that user could not already write.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/file_facts.h"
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

// A name as the rules judge it. POSIX: its owner's user id and its mode's
// permission bits (sticky bit included). Windows gives the kind only.
struct WalkedName {
  FileKind kind = FileKind::Other;
  unsigned owner = 0;
  unsigned mode = 0;
};

// Judges `reached`, a name met in the folder `folder`: a folder to pass
// through, or a link before it is read and followed. Nothing lets it by.
using WalkRule = std::function<std::optional<WalkRefusal>(const WalkedName& folder, const WalkedName& reached)>;

// The rule Linux applies with fs.protected_symlinks on, whatever that
// setting: a link in a sticky, world-writable folder is followed only if
// its owner is the user or the folder's owner (else EACCES). Windows: see
// above; it lets every name by.
std::optional<WalkRefusal> FollowAsProtected(const WalkedName& folder, const WalkedName& reached);

struct FolderReached {
  OwnedFd folder;  // O_PATH on POSIX; not Valid when the walk stopped
  WalkedName info;
  std::string walked;  // the names walked, up to where it stopped, for messages
  WalkRefusal refusal;
};

// The folder `path` names from the folder `startFd` (kWorkingFolder: the
// working folder; an absolute path starts at "/"). ".." is the parent of the
// folder reached, as the kernel has it (Windows: as Windows has it). Each
// link counts against `linksLeft` (ELOOP when none is left); its target
// goes on from the link's folder.
FolderReached WalkToFolder(int startFd, const std::string& path, const WalkRule& rule, int& linksLeft);

// The folder `name` in the folder `folderFd`, never through a link or a
// reparse point (ENOTDIR for one, and for anything but a folder). A
// descriptor, or -1 with errno set.
int OpenSubfolder(int folderFd, const std::string& name);

}  // namespace sv
