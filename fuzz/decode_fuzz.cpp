// Any bytes as a payload: only the JSON library's exceptions may leave the
// decoder, and what decodes and encodes decodes back equal.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "zarvodata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::vector<char> payload(bytes, bytes + size);
    ZarvoData data;
    try {
        data = ZarvoData(payload);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    std::string text;
    try {
        text = data.toJson();
    } catch (const nlohmann::json::type_error&) {
        return 0;  // only what encodes has to come back equal
    }
    std::vector<char> again(text.begin(), text.end());
    again.push_back('\0');
    const ZarvoData back(again);
    if (!(back.app() == data.app()) || back.args() != data.args() || back.env() != data.env() ||
        !(back.ops() == data.ops())) {
        std::abort();
    }
    return 0;
}
