#pragma once

#include <string>

namespace test {

// A fresh directory in the temporary folder ($TMPDIR on Unix), its path free
// of links, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& name = "zarvo-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

}  // namespace test
