#include "zarvodata.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "zarvo.h"
#include "zarvolib.h"

ZarvoData::ZarvoData(const std::vector<char>& payload) : m_raw(payload) {
    const auto end = std::find(m_raw.begin(), m_raw.end(), '\0');
    const std::string text(m_raw.begin(), end);
    ZarvoLog(ZarvoLog::Debug).log() << "Load raw Data: " << text;

    // Without its zero byte the text may have been cut off at the end of the
    // area, so whatever it parses to is not what was stored.
    if (end == m_raw.end() && !m_raw.empty()) {
        throw nlohmann::json::parse_error::create(
            101, m_raw.size(), "description text has no terminating zero byte", nullptr);
    }

    nlohmann::json json = nlohmann::json::parse(text);
    m_app = ZarvoPath(json["app"].get<std::string>());
    m_args = json["args"].get<std::vector<std::string>>();
    m_env = json["env"].get<EnvList>();
}

ZarvoPath ZarvoData::makeAbsouteCommand(const ZarvoPath& path) const {
    // An absolute target never asks for the launcher's own path, which may not be found.
    return path.is_absolute() ? path : resolve(path, ZarvoLib::binaryName().parent_path());
}

ZarvoPath ZarvoData::resolve(const ZarvoPath& app, const ZarvoPath& directory) {
    return app.is_absolute() ? app : directory / app;
}

std::string ZarvoData::toJson() const {
    nlohmann::json env = nlohmann::json::array();
    for (const auto& [name, value] : m_env) env.push_back({name, value});
    const nlohmann::json json = {{"app", m_app.string()}, {"args", m_args}, {"env", env}};
    const std::string text = json.dump();
    ZarvoLog(ZarvoLog::Debug).log() << "toJson:" << text;
    return text;
}
