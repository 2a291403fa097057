#include "serve/study_links.h"

#include <nlohmann/json.hpp>

namespace serve {

using nlohmann::json;

const study::StudyLink* arrivalLink(const study::OnlineSettings& online, const Parameters& parameters) {
    const auto named = parameters.find(study::linkParameter);
    if (named == parameters.end()) return &online.links.front();
    return study::linkNamed(online, named->second);
}

std::optional<std::string> namedParticipant(const json& body, const Parameters& parameters,
                                            const study::StudyLink& link) {
    const json& given = body.value("participant", json(nullptr));
    if (given.is_string()) return given.get<std::string>();
    if (link.participantParameter) {
        const auto found = parameters.find(*link.participantParameter);
        if (found != parameters.end()) return found->second;
    }
    return std::nullopt;
}

const study::StudyLink* linkOf(const study::Study& study, const Participant& participant) {
    if (!participant.link) return &study.online.links.front();
    return study::linkNamed(study.online, *participant.link);
}

std::optional<std::string> completionAddress(const study::StudyLink& link, const std::string& code) {
    if (!link.completionUrl) return std::nullopt;
    std::string address = *link.completionUrl;
    constexpr std::string_view mark = "{code}";
    for (std::size_t at = 0; (at = address.find(mark, at)) != std::string::npos; at += code.size()) {
        address.replace(at, mark.size(), code);
    }
    return address;
}

std::vector<std::string> printedLinks(const study::OnlineSettings& online, const std::string& publicUrl) {
    std::vector<std::string> lines;
    for (const study::StudyLink& link : online.links) {
        std::string query;
        if (&link != &online.links.front()) query = std::string(study::linkParameter) + "=" + link.name;
        if (link.participantParameter) query += (query.empty() ? "" : "&") + *link.participantParameter + "=ID";
        std::string line =
            "participants (link " + link.name + "): " + publicUrl + "/" + (query.empty() ? "" : "?" + query);
        if (!link.participantParameter) line += " (?participant=ID names one; without, one is drawn)";
        if (!link.open) line += " (closed)";
        if (link.quota) line += " (quota " + std::to_string(*link.quota) + ")";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace serve
