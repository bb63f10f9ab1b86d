// Any bytes as the description area of a built launcher: the producer reads
// exactly those bytes from the file, whatever they hold (texts like a
// description, a member marker, a decoy after the zero byte), and reads them
// as the launcher does: both refuse them, or both give the same description.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "zarvodata.h"
#include "zarvoimage.h"
#include "zarvolaunch.h"

namespace {

bool same(const ZarvoData& a, const ZarvoData& b) {
    return a.app() == b.app() && a.args() == b.args() && a.env() == b.env() && a.ops() == b.ops() &&
           a.exec() == b.exec();
}

// The built launcher and where its area is.
struct Launcher {
    std::string bytes;
    std::size_t area = 0;
};

const Launcher& launcher() {
    static const Launcher built = [] {
        Launcher l;
        std::ifstream in(ZARVO_FUZZ_LAUNCHER, std::ios::binary);
        l.bytes.assign(std::istreambuf_iterator<char>(in), {});
        ZarvoImage image;
        if (!image.load(ZARVO_FUZZ_LAUNCHER).empty()) std::abort();
        l.area = l.bytes.find(image.text());
        if (l.area == std::string::npos) std::abort();
        return l;
    }();
    return built;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::vector<char> area(bytes, bytes + std::min(size, ZarvoData::AreaSize));
    area.resize(ZarvoData::AreaSize, '\0');
    std::string file = launcher().bytes;
    file.replace(launcher().area, area.size(), area.data(), area.size());

    // The launcher's reading.
    ZarvoData launched;
    std::string refused;
    const bool starts = ZarvoLib::readArea(std::vector<char>(area), &launched, &refused);

    // The producer's: the file as show and create load it.
    const int fd = memfd_create("launcher", MFD_CLOEXEC);
    if (fd < 0 || write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size()))
        std::abort();
    ZarvoImage image;
    const std::string error = image.load("/proc/self/fd/" + std::to_string(fd));
    close(fd);
    if (!error.empty() || image.area() != area) std::abort();
    ZarvoData shown;
    std::string refusal;
    if (ZarvoLib::readArea(image.area(), &shown, &refusal) != starts || refusal != refused)
        std::abort();
    if (starts && !same(shown, launched)) std::abort();
    return 0;
}
