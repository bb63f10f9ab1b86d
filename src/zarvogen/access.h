#pragma once

// A file's access control list beyond its mode bits (POSIX ACLs on Linux,
// extended ACLs on macOS), carried from one file to another in the form the
// file system holds it, so that a launcher put in a program's place lets in
// exactly whom the program let in.

#include <string>

namespace AccessList {

// 0 with the list in `list` ("" where the file has none, or its file system
// keeps none), or the errno of why it cannot be read.
int read(const std::string& path, std::string* list);
// Gives the file open as `fd` exactly the list, none for "" (removing what
// it has): 0, or the errno.
int write(int fd, const std::string& list);

}  // namespace AccessList
