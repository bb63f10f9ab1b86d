// Any argument list (split at 0x01 bytes): a Windows-rules parser gets every
// argument back from the rendered command line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "windowsargs.h"
#include "zarvodata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::vector<std::string> args{""};
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] == 0x01)
            args.emplace_back();
        else
            args.back() += static_cast<char>(bytes[i]);
    }
    const ZarvoData data;
    if (splitWindowsArgs(data.formatArgs(args)) != args) std::abort();
    return 0;
}
