#pragma once

// The descriptors of files that the image library and the producer hold,
// each owned by one object, so that none is left open on an early return.

namespace ZarvoImageFile {

// Closes the descriptor it is given, unless the system refuses: false with
// errno set when what was written may not have reached the file.
bool close(int fd);

// A descriptor owned by one object, closed when that object goes; -1 holds none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset() {
        if (m_fd >= 0) ZarvoImageFile::close(m_fd);
        m_fd = -1;
    }
    // Closes it where the writer must know that the close went through:
    // false with errno set, as the free close says.
    bool close() { return ZarvoImageFile::close(release()); }

private:
    int m_fd = -1;
};

}  // namespace ZarvoImageFile
