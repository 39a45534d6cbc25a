// The folder where one user's processes on this machine meet: the named
// objects' segments (named.h), the window system's sockets (platform/ui
// remote.h) and the claims of a name (instance.h) live in it.
//
// Only the user may be able to make it or anything in it, so that another
// user of the machine can neither take its name first nor plant an entry in
// it: a name in a folder everyone may write into (/tmp, /dev/shm) can be made
// first by anyone, and a program that waits for its own would then never
// start. In order:
//   1. $XDG_RUNTIME_DIR, when it names a real folder of the user's that no one
//      else may write into;
//   2. /run/user/<uid>, likewise (the session's runtime folder when the
//      variable is not passed on, as over some remote logins);
//   3. ".tirvane-<host>" in the user's home folder ($HOME, else the one the
//      user database gives; it may be a link, must be the user's and not
//      writable by others; the host's name keeps machines sharing a home
//      apart), made with mode 0700.
// None of these can be made or changed by another user, and which one is
// taken does not depend on anything another user can make or remove, so all
// the user's processes with the same environment agree on it.
#pragma once

#include <string>

namespace platform {

// The user's folder, checked (and the home one made) now; empty when none is
// safe.
std::string UserRuntimeFolder();

// The same without the first step: /run/user/<uid>, else the home one. It does
// not follow XDG_RUNTIME_DIR, which a process may set for its own children
// (tests give each run a runtime folder of its own), so every process of the
// user finds it whatever its environment; the named objects live in it.
std::string UserMachineFolder();

// True when `path` is a folder of the calling user's, not a link, with mode
// 0700.
bool IsPrivateFolder(const std::string& path);

// Makes the folder `path` with mode 0700 when missing; true when it then is
// a private folder (IsPrivateFolder). Its parent must be the user's own: a
// folder another user made there first is refused, never used.
bool MakePrivateFolder(const std::string& path);

}  // namespace platform
