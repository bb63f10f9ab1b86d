/*
 * Works out what is left of one environment variable after such a start, changing nothing in the
 * real environment. A value enters through seen, which filters GLIBC_TUNABLES item by item, turns
 * a listed name into unset and hands back the rest unchanged.
 */
#include "secure.h"

#include <algorithm>

namespace {

// The tunables whose security level lets them stay in GLIBC_TUNABLES (they
// are ignored, not erased); every other one, and what names none, goes.
const char* const KeptTunables[] = {
    "glibc.malloc.arena_max",      "glibc.malloc.arena_test",     "glibc.malloc.mmap_max",
    "glibc.malloc.mmap_threshold", "glibc.malloc.mxfast",         "glibc.malloc.perturb",
    "glibc.malloc.top_pad",        "glibc.malloc.trim_threshold", "glibc.mem.tagging",
};

// Order and duplicates survive: "x=1:glibc.malloc.perturb=5:y" gives "glibc.malloc.perturb=5".
std::string keptTunables(const std::string& value) {
    std::string kept;
    for (std::size_t start = 0; start <= value.size();) {
        std::size_t end = value.find(':', start);
        if (end == std::string::npos) end = value.size();
        const std::string item = value.substr(start, end - start);
        const std::size_t equals = item.find('=');
        // Without the npos test, substr would take the whole item, and a bare listed name would be
        // kept.
        if (equals != std::string::npos &&
            std::find(std::begin(KeptTunables), std::end(KeptTunables), item.substr(0, equals)) !=
                std::end(KeptTunables)) {
            kept += (kept.empty() ? "" : ":") + item;
        }
        // After the last item this is size() + 1, which ends the loop.
        start = end + 1;
    }
    return kept;
}

}  // namespace

const std::vector<std::string>& GlibcSecure::removed() {
    // GLIBC_TUNABLES is absent because it is filtered, not removed; show.cpp appends it to its own
    // copy.
    static const std::vector<std::string> Names = {
        "GCONV_PATH",      "GETCONF_DIR",     "HOSTALIASES",   "LD_AUDIT",         "LD_DEBUG",
        "LD_DEBUG_OUTPUT", "LD_DYNAMIC_WEAK", "LD_HWCAP_MASK", "LD_LIBRARY_PATH",  "LD_ORIGIN_PATH",
        "LD_PRELOAD",      "LD_PROFILE",      "LD_SHOW_AUXV",  "LOCALDOMAIN",      "LOCPATH",
        "MALLOC_TRACE",    "NIS_PATH",        "NLSPATH",       "RESOLV_HOST_CONF", "RES_OPTIONS",
        "TMPDIR",          "TZDIR",           "MALLOC_CHECK_",
    };
    return Names;
}

std::optional<std::string> GlibcSecure::seen(const std::string& name,
                                             std::optional<std::string> value) {
    if (!value) return value;
    // With no item kept the result is an empty string, still set, not nullopt.
    if (name == "GLIBC_TUNABLES") return keptTunables(*value);
    const std::vector<std::string>& gone = removed();
    if (std::find(gone.begin(), gone.end(), name) != gone.end()) return std::nullopt;
    return value;
}
