#include "zarvodata.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>

#include "zarvo.h"
#include "zarvodecode.h"
#include "zarvolaunch.h"
#include "zarvoops.h"
#include "zarvoself.h"

namespace {

using ZarvoOps::OpShape;
using ZarvoOps::Shapes;

// The kind's number is the row's index, unchecked, so the rows of Shapes must stand in the order
// of the enumerators.
const OpShape& shapeOf(ZarvoOp::Kind kind) { return Shapes[kind]; }

}  // namespace

// With ":" as separator, "/a" and "/a:/b" pass, while ":/a", "/a:" and "/a::/b" would bring in
// empty elements and fail.
bool ZarvoOp::wholeElement(const std::string& separator, const std::string& value) {
    const std::size_t size = separator.size();
    return size > 0 && !value.empty() && value.compare(0, size, separator) != 0 &&
           (value.size() < size || value.compare(value.size() - size, size, separator) != 0) &&
           value.find(separator + separator) == std::string::npos;
}

// Gives the new list, or nothing when a checked kind gets a value that is not whole. The unchecked
// kinds skip the search too, so they add the value even where it already stands.
std::optional<std::string> ZarvoOp::affixed(Kind kind, const std::string& old,
                                            const std::string& separator,
                                            const std::string& value) {
    const bool front = kind == Prefix || kind == PrefixUnchecked;
    const bool checked = kind == Prefix || kind == Suffix;
    if (checked && !wholeElement(separator, value)) return std::nullopt;
    if (old.empty()) return value;
    // Where VALUE stands as an element: the first place for a prefix, the last for a suffix.
    std::size_t found = std::string::npos;
    const std::size_t size = separator.size();
    // Only a match bounded by separators or the ends of the list counts: for "/a" in "/ab:/a", the
    // match at 0 is passed over and the one at 4 taken.
    for (std::size_t at = checked ? old.find(value) : std::string::npos; at != std::string::npos;
         at = old.find(value, at + 1)) {
        const std::size_t end = at + value.size();
        if ((at == 0 || (at >= size && old.compare(at - size, size, separator) == 0)) &&
            (end == old.size() || old.compare(end, size, separator) == 0)) {
            found = at;
            if (front) break;
        }
    }
    if (found == std::string::npos)
        return front ? value + separator + old : old + separator + value;
    // A value already in its place leaves the list as it is, so applying the operation again does
    // not make it grow.
    if (front ? found == 0 : found + value.size() == old.size()) return old;
    std::string rest = old;
    if (front) {
        // The match is not at the start here, so a separator precedes it and goes with it:
        // "/b:/a:/c" with "/a" leaves "/b:/c" and gives "/a:/b:/c".
        rest.erase(found - size, size + value.size());
        return value + separator + rest;
    }
    // Here a separator must follow the match, so that one is erased instead.
    rest.erase(found, value.size() + size);
    return rest + separator + value;
}

const char* ZarvoOp::name(Kind kind) { return shapeOf(kind).name; }

bool ZarvoOp::namesVariable(Kind kind) { return shapeOf(kind).variable; }

bool ZarvoOp::decidesArgv0(Kind kind) { return shapeOf(kind).argv0; }

ZarvoOp::Kind ZarvoOp::unchecked(Kind kind) { return shapeOf(kind).unchecked; }

// The result points into the table, and is null for an unknown name.
const ZarvoOp::Kind* ZarvoOp::named(const std::string& name) {
    const auto shape = std::find_if(std::begin(Shapes), std::end(Shapes),
                                    [&](const OpShape& s) { return name == s.name; });
    return shape == std::end(Shapes) ? nullptr : &shape->kind;
}

bool ZarvoOp::takes(Kind kind, std::size_t count) {
    const int values = shapeOf(kind).values;
    // A negative count in the table means one value or more.
    return values < 0 ? count > 0 : count == static_cast<std::size_t>(values);
}

const char* ZarvoOp::operands(Kind kind) { return shapeOf(kind).operands; }

ZarvoData::ZarvoData(const std::vector<char>& payload) : m_raw(payload) { decode(); }

ZarvoData::ZarvoData(std::vector<char>&& payload) : m_raw(std::move(payload)) { decode(); }

void ZarvoData::decode() {
    // An empty payload needs no zero byte and is read as empty text.
    const auto end = std::find(m_raw.begin(), m_raw.end(), '\0');
    // Without its zero byte the text may have been cut off at the end of the
    // area, so whatever it parses to is not what was stored.
    if (end == m_raw.end() && !m_raw.empty()) {
        ZarvoLog(ZarvoLog::Debug).log() << "Load raw Data: " << std::string(m_raw.begin(), end);
        throw nlohmann::json::parse_error::create(
            101, m_raw.size(), "description text has no terminating zero byte", nullptr);
    }
    // The text is read where it stands, up to its zero byte.
    const std::string_view text(m_raw.data(), static_cast<std::size_t>(end - m_raw.begin()));
    ZarvoLog(ZarvoLog::Debug).log() << "Load raw Data: " << (m_raw.empty() ? "" : m_raw.data());

    // The quick reading takes what a producer writes; anything else is read
    // by the document, whose exceptions are the decoder's.
    if (!ZarvoDecode::quick(text, this)) ZarvoDecode::document(text, this);
}

ZarvoPath ZarvoData::makeAbsouteCommand(const ZarvoPath& path) const {
    // An absolute target never asks for the launcher's own path, which may not be found.
    return makeAbsouteCommand(path, ZarvoLib::hostSystem() == ZarvoLib::System::Windows,
                              [] { return ZarvoLib::binaryName().parent_path(); });
}

ZarvoPath ZarvoData::makeAbsouteCommand(const ZarvoPath& path, bool windows,
                                        ZarvoLib::Callback<ZarvoPath()> directory) {
    return ZarvoPath::isAbsolute(path.string(), windows) ? path : directory() / path;
}

ZarvoPath ZarvoData::resolve(const ZarvoPath& app, const ZarvoPath& directory) {
    return makeAbsouteCommand(app, ZarvoLib::hostSystem() == ZarvoLib::System::Windows,
                              [&] { return directory; });
}

// One pass from left to right, which never rescans what it inserted: "$${ZARVO_DIR}" becomes the
// literal "${ZARVO_DIR}", and a lone "$" stays. The directory is asked for only where the
// placeholder occurs.
std::string ZarvoData::expand(const std::string& text,
                              ZarvoLib::Callback<std::string()> directory) {
    static const std::string Variable = "${ZARVO_DIR}";
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, Variable.size(), Variable) == 0) {
            out += directory();
            at += Variable.size();
        } else if (text.compare(at, 2, "$$") == 0) {
            out += '$';
            at += 2;
        } else {
            out += text[at++];
        }
    }
    return out;
}

std::string ZarvoData::toJson() const {
    nlohmann::json env = nlohmann::json::array();
    for (const auto& [name, value] : m_env) env.push_back({name, value});
    nlohmann::json json = {{"app", m_app.string()}, {"args", m_args}, {"env", env}};
    if (!m_ops.empty()) {
        nlohmann::json ops = nlohmann::json::array();
        for (const ZarvoOp& op : m_ops) {
            nlohmann::json entry = nlohmann::json::array({ZarvoOp::name(op.kind)});
            for (const std::string& value : op.values) entry.push_back(value);
            ops.push_back(std::move(entry));
        }
        json["ops"] = std::move(ops);
    }
    if (m_exec) json["exec"] = true;
    if (!m_origin.empty()) json["origin"] = m_origin;
    const std::string text = json.dump();
    ZarvoLog(ZarvoLog::Debug).log() << "toJson:" << text;
    return text;
}

namespace {

// How a producer's text begins, reversed: kept forward, it would be one more
// text in a launcher's image for a search by content to find.
constexpr char ReversedStart[] = ":\"ppa\"{";
constexpr std::size_t StartSize = sizeof ReversedStart - 1;
constexpr bool reverses(const char* forward, const char* backward, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (forward[i] != backward[size - 1 - i]) return false;
    }
    return forward[size] == '\0';
}
static_assert(reverses(ZarvoData::TextStart, ReversedStart, StartSize));

// Whether the area's text begins as a producer writes it. The comparison
// reads the reversed text through an opaque pointer, so that the compiler
// cannot turn it into constants in the code that hold the start forward.
bool writtenByProducer(const std::vector<char>& area) {
    const char* reversed = ReversedStart;
    asm("" : "+r"(reversed));
    if (area.size() < StartSize) return false;
    for (std::size_t i = 0; i < StartSize; ++i) {
        if (area[i] != reversed[StartSize - 1 - i]) return false;
    }
    return true;
}

}  // namespace

bool ZarvoLib::readArea(std::vector<char>&& area, ZarvoData* data, std::string* refusal) {
    const bool producers = writtenByProducer(area);
    try {
        *data = ZarvoData(std::move(area));
    } catch (const std::exception& error) {
        // A description that does not decode names no target to start.
        *refusal = error.what();
        return false;
    }
    if (!producers) *refusal = NotAsWritten;
    return producers;
}
