#pragma once

#include <memory>
#include <string>

#include "making.h"
#include "zarvoimage.h"

// Wraps the program `request.output` in place: moves it aside and puts a
// launcher of it there, all or nothing. Returns the process exit status.
int wrap(CreateRequest request);

// Puts the program a wrap moved aside back at `program` in place of its
// launcher, by the same checked exchange: `program` is never missing, and the
// original keeps its own file (mode, owner, access list). Returns the
// process exit status.
int unwrap(const std::string& program);

// The platform's part of a wrap.
namespace WrapFiles {

// Where a program is moved aside, and the target its launcher stores for it:
// a name beside it, so that the pair can move together.
struct Names {
    std::string wrapped;
    std::string target;
};
Names names(const std::string& program);

// What a launcher put in the program's place takes of it, and what tells
// the program's file from any other.
struct Program {
    unsigned mode = 0;
    long long owner = -1, group = -1;
    // The access control list beyond the mode bits, as the file system holds it.
    std::string access;
    // The file the name stands for itself (a link, not what it links to):
    // every step checks that it acts on the file that was judged. "" where
    // the platform tells none.
    std::string identity;
    // What the name resolves to, where it is a symbolic link; "" otherwise.
    std::string resolved;
    // Its rights and content as inspected (mode, owner, group, access list,
    // size, time of change): a program that changes while it is wrapped,
    // as install changes its mode after writing it, stops the wrap.
    std::string state;
};
// "" with what the program is, or why it cannot be wrapped (`verb`: "wrap",
// or "unwrap", in the message).
std::string inspect(const std::string& program, Program* found, const std::string& verb = "wrap");
// Whether `path` names the file `found` was taken from, with the same
// rights and content; true where no identity is known.
bool same(const std::string& path, const Program& found);
// Whether `path` resolves to the file a symbolic link `found` resolved to;
// false where `found` is no link.
bool resolvesTo(const std::string& path, const Program& found);
// What a wrap says that found the program changed under it.
std::string changed(const std::string& program);

// The save step that gives the launcher the program's mode, owner, group and
// access list and moves the program aside: a hard link at `wrapped`, or a
// checked copy where links fail; over an existing `wrapped` when `replace`,
// never otherwise. Without `move` it only gives what the program had. It
// puts the launcher in place only over the file that was judged.
std::unique_ptr<ZarvoImage::Step> setAside(const std::string& program, const Program& found,
                                           const std::string& wrapped, bool move, bool replace);

// unwrap's step: `wrapped` (the original, as `original` found it) takes the
// name `program` (the launcher, as `launcher` found it), and the launcher
// goes; "" or what failed, each name as it was then.
std::string restore(const std::string& program, const Program& launcher, const std::string& wrapped,
                    const Program& original);

}  // namespace WrapFiles
