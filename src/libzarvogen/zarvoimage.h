#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "zarvodata.h"

// A launcher file in memory, with the one area that holds its description.
// Making a launcher for another target is: load a launcher, set a new text,
// save it under another name.
class ZarvoImage {
public:
    static constexpr std::size_t AreaSize = 2048;

    // Start offsets of the description areas in `bytes`, leftmost first. An
    // area is a text that begins {"app":, its zero byte, and zero bytes to the
    // end of the 2048; areas never overlap, so a description that mentions
    // {"app": in a string is not taken for a second area.
    static std::vector<std::size_t> findAreas(const std::string& bytes);

    // Each returns "" on success, otherwise one line naming what failed.
    std::string load(const std::string& path);
    std::string setText(const std::string& text);
    // Writes under a temporary name beside `path`, checks the copy, makes it
    // executable and only then puts it in place: a failure leaves `path` as it
    // was. Without `replace`, an existing `path` is never overwritten.
    std::string save(const std::string& path, bool replace) const;

    // Reading the area back.
    std::string text() const;
    ZarvoData data() const;  // throws the JSON library's exceptions

    const std::string& path() const { return m_path; }

private:
    std::string locate();
    std::string check(const std::string& writtenPath) const;

    std::string m_path;
    std::string m_bytes;
    std::size_t m_area = 0;
};
