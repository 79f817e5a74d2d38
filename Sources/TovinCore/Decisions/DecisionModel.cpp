#include "TovinCore/Decisions/DecisionModel.h"

#include <system_error>

namespace tovin {

namespace {

constexpr std::string_view kOskaRepository = "kelvarworks/oska-typed-decisions";
// Must be the digest of the published weights file, which the on-device engine compares each
// download with. It is not known yet; until it is set, no download passes that check.
constexpr std::string_view kOskaWeightsDigest =
    "0000000000000000000000000000000000000000000000000000000000000000";

}  // namespace

std::optional<DecisionModel> DecisionModel::fromRawValue(std::string_view rawValue) {
    if (rawValue == kOskaRepository) {
        return DecisionModel(Case::oska);
    }
    return std::nullopt;
}

std::optional<DecisionModel> DecisionModel::installed() {
    const DecisionModel oska(Case::oska);
    if (oska.isDownloaded()) {
        return oska;
    }
    return std::nullopt;
}

std::string_view DecisionModel::rawValue() const {
    return kOskaRepository;
}

std::string_view DecisionModel::name() const {
    return "Oska";
}

double DecisionModel::size() const {
    return 0.85;
}

std::string_view DecisionModel::weights() const {
    return "model.safetensors";
}

std::string_view DecisionModel::sha256() const {
    return kOskaWeightsDigest;
}

std::filesystem::path DecisionModel::folder() const {
    return LocalModel::storage(rawValue(), LocalModel::folder());
}

bool DecisionModel::isDownloaded() const {
    const std::filesystem::path place = folder();
    std::error_code ignored;
    return std::filesystem::exists(place / weights(), ignored) &&
           std::filesystem::exists(place / "encoder" / "config.json", ignored) &&
           !std::filesystem::exists(place / LocalModel::partialMarker, ignored);
}

LocalModel DecisionModel::download() const {
    LocalModel model;
    model.id = std::string(rawValue());
    model.repo = std::string(rawValue());
    model.name = std::string(name());
    model.size = size();
    model.memory = 8;
    return model;
}

}  // namespace tovin
