#pragma once

// The platform's steps of reading and writing launcher files, which
// ZarvoImage puts together the same way on every platform. Private to the
// library and the producer's own file steps (wrap's copy beside a program).

#include <cstddef>
#include <cstdint>
#include <string>

#include "zarvodescriptor.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace ZarvoImageFile {

// Each step that can fail returns "" or one line naming what failed, and
// gives what it makes through its pointer arguments. Only the thin wrappers
// of single system calls (positioned reads and writes, sizes, random bytes,
// the exchange) answer with errno, for their caller to name the file; and
// StopRequests, made by a constructor, keeps its line for failure().

// Positioned reads and writes on a descriptor.
// Reads up to `size` bytes at `offset`, going on after interruptions and
// short reads; the count read, or -1 with errno set.
long long readAt(int fd, char* data, std::size_t size, std::uint64_t offset);
// Writes all `size` bytes at `offset`; false with errno set.
bool writeAt(int fd, const char* data, std::size_t size, std::uint64_t offset);

// The file's size, or -1 with errno set.
long long sizeOf(int fd);

// Whether the two open files hold the same bytes, read from their starts:
// the check of a copy that is to stand for its original.
bool sameBytes(int a, int b);

// "WHAT 'PATH': " and the text of errno.
std::string failure(const std::string& what, const std::string& path);
// The same with the text of the system's last error: GetLastError's on
// Windows, errno's elsewhere.
std::string systemFailure(const std::string& what, const std::string& path);
// "WHAT 'PATH': not a regular file".
std::string notRegular(const std::string& what, const std::string& path);
std::string quoted(const std::string& path);

// Opens a launcher file for reading, in `fd`, and tells its `size`; on a
// failure nothing is open. Refuses anything but a regular file, so that
// nothing blocks or runs forever.
std::string open(const std::string& path, Descriptor* fd, std::uint64_t* size);

// The first step of a save: a new file in `directory`, of a name no other
// file has, that holds the `size` bytes of `source`, shared with it where the
// file system can, copied where not, in `copy` and of the name `temporary`;
// a file it made and could not fill is gone again.
std::string makeCopy(int source, const std::string& sourcePath, std::uint64_t size,
                     const std::string& directory, Descriptor* copy, std::string* temporary);
// Makes the written copy a program and puts it on disk.
std::string commit(int fd, const std::string& temporary);
// The last step: the checked copy takes the name `path`; without `replace`,
// an existing `path` is never overwritten.
std::string place(const std::string& temporary, const std::string& path, bool replace);
void remove(const std::string& temporary);

// A name in `directory` of mkstemp's short form, ".zarvo" and six random
// letters or digits, so that any name the directory takes can be saved. The
// caller makes the file only if no other has the name, and asks again if one
// has. Fails where the system gives no random numbers.
std::string temporaryName(const std::string& directory, std::string* name);
// Whether a file name (without its directory) is of the form temporaryName gives.
bool isTemporaryName(const std::string& name);
// Fills `data` with `size` bytes from the system's source of random
// numbers; false with errno set where it gives none.
bool randomBytes(unsigned char* data, std::size_t size);

// A save's temporary file is held while its writer lives, and a later save
// removes the ones whose writer is gone (killed, as no signal handler can
// prevent). Unix: the hold is a lock on the file, and `hold` gives a second
// descriptor of it, which keeps the lock after the writing one is closed; on
// Windows, where a file with another handle open cannot be renamed, none.
Descriptor hold(int fd);
// Removes from `directory` the temporaries of earlier saves whose writer is
// gone: files of temporaryName's form, owned by this user, unchanged for a
// second or two, whose lock can be taken; nothing else. Windows keeps its
// own rule (place's leftovers).
void sweepTemporaries(const std::string& directory);

#ifndef _WIN32
// What the Unix ways of making the copy share: a new empty file of a
// temporary name in `directory`, held (see hold); and filling it through
// memory from `done` on, which closes and removes it on a failure.
std::string newTemporary(const std::string& directory, Descriptor* fd, std::string* temporary);
// Takes the hold of a temporary just made as `fd`: false where a sweep got
// to it first, and the caller makes another.
bool takeHold(int fd);
std::string finishCopy(int source, const std::string& sourcePath, std::uint64_t done,
                       std::uint64_t size, Descriptor* fd, const std::string& temporary);
// Swaps what the names `a` and `b` stand for, in one step that no other
// process can come between: 0, or the errno (EINVAL, ENOSYS, ENOTSUP where
// the system or the file system has no such step).
int exchange(const std::string& a, const std::string& b);
#endif

// The directory a save writes its temporary file in: where `path` will be.
std::string directoryOf(const std::string& path);

// Holds requests to stop (signals, console events) back while a save has a
// temporary file, so that one ends the process only once the file is gone.
class StopRequests {
public:
    StopRequests();
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Whether one came that will end the process once it is let through.
    bool pending() const;
    // What a save says when one came.
    static const char* what();
    // "" once they are held back, else why they are not: a save that could
    // be ended between its steps does not begin.
    const std::string& failure() const { return m_failure; }

private:
    std::string m_failure;
#ifndef _WIN32
    sigset_t m_requests;
    sigset_t m_callerMask;
    struct sigaction m_fileSizeAction;
#endif
};

// Copies `source` to `target` through memory, from `done` to `size`: what
// makeCopy does where nothing better is to be had.
std::string copyThroughMemory(int source, const std::string& sourcePath, int target,
                              const std::string& targetPath, std::uint64_t done,
                              std::uint64_t size);

}  // namespace ZarvoImageFile
