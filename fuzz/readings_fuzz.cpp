// Any bytes as a description's text: the quick reading either refuses it or
// gives exactly what the document reading gives, which must then read it;
// and the check without exceptions takes exactly what the document takes.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "zarvodata.h"
#include "zarvodecode.h"

namespace {

bool same(const ZarvoData& a, const ZarvoData& b) {
    return a.app() == b.app() && a.args() == b.args() && a.env() == b.env() && a.ops() == b.ops() &&
           a.exec() == b.exec() && a.origin() == b.origin();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    ZarvoData document;
    bool read = true;
    try {
        ZarvoDecode::document(text, &document);
    } catch (const nlohmann::json::exception&) {
        read = false;
    }
    if (ZarvoDecode::valid(text) != read) std::abort();
    ZarvoData quick;
    if (!ZarvoDecode::quick(text, &quick)) return 0;
    if (!read) std::abort();  // the quick reading took what the document refuses
    if (!same(quick, document)) std::abort();
    return 0;
}
