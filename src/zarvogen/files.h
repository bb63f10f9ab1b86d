#pragma once

// What the producer asks of the file system, besides reading and writing launchers.

#include <string>
#include <vector>

#include "zarvopath.h"

// The directory a launcher at `launcher` resolves a relative target against:
// the real directory of its file, links resolved, as the launcher learns its
// own path from the system. `tooLong` tells that the real path is longer than
// a launcher can learn, so that such a launcher cannot find itself.
ZarvoPath launcherDirectory(const std::string& launcher, bool* tooLong = nullptr);

// The real path of the file `path`, links resolved, as the launcher learns
// its own; `path` where it cannot be resolved.
std::string realFile(const std::string& path);
// The real path of a file that a save makes at `path`: the directory's
// links resolved, but not a link at `path` itself, which the file replaces.
// `path` where the directory cannot be resolved.
std::string placeOf(const std::string& path);

// Whether a file made at `path` would have a real path longer than a
// launcher can learn, so that it could not find itself.
bool realPathTooLong(const std::string& path);

// Whether a launcher at `path`, started by this process, would run with
// rights its caller does not have, as the kernel tells a program started so
// (setuid or setgid to other credentials, file capabilities, this process's
// own mixed credentials; none under no_new_privs or on a nosuid mount).
bool startsElevated(const std::string& path);

// Why a program started from here could not enter `directory` (an errno as
// ZarvoLib::errorText takes it), checked with this process's rights; 0 where
// it could.
int cannotEnter(const std::string& directory);

// The environment this process was given, NAME=VALUE each, in order.
std::vector<std::string> processEnvironment();

// Where a program started from here runs, absolute.
std::string currentDirectory();

// "executable", or what keeps the launcher from starting it. A Windows
// launcher (`forWindows`) starts a file whatever its mode.
std::string targetState(const std::string& resolved, bool forWindows);

// Whether anything has the name `path`, a link to nothing included.
bool exists(const std::string& path);
// Whether `path` is a regular file, or a link to one.
bool regularFile(const std::string& path);
bool readable(const std::string& path);

// The first `size` bytes of the regular file `path`, fewer for a smaller
// one; "" for what cannot be read. Opens nothing that could block.
std::string fileHead(const std::string& path, std::size_t size);

// Why `path` may be too long for a launcher to start here, or "": on
// Windows, a path of MAX_PATH characters or more where the system does not
// allow long paths.
std::string longPathProblem(const std::string& path);

// Makes the missing directories that `path` is to be in, from the top down,
// as mkdir -p does (mode 0755, as the umask allows); "" or what failed. What
// it made stays, whatever comes after.
std::string makeParents(const std::string& path);
