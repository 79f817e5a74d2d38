#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "TovinCore/Models/LocalModel.h"

namespace tovin {

// The downloadable decision model: where its files lie, when it counts as installed, and the
// catalogue record it is fetched with. Its raw value is its repository on the model hub.
class DecisionModel {
  public:
    enum class Case { oska };

    constexpr DecisionModel(Case value) : value_(value) {}  // NOLINT: implicit on purpose

    static constexpr std::array<Case, 1> allCases{Case::oska};
    // The model whose repository is exactly `rawValue` (case-sensitive), if any.
    static std::optional<DecisionModel> fromRawValue(std::string_view rawValue);
    // The model whose files are all there, if any.
    static std::optional<DecisionModel> installed();

    Case value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view name() const;
    double size() const;               // GB of download
    std::string_view weights() const;  // the weights file's name
    // The SHA-256 of the published weights file, as 64 lower-case hexadecimal digits; the
    // on-device engine refuses weights with another digest.
    std::string_view sha256() const;
    // The snapshot folder of the repository in the assistants folder.
    std::filesystem::path folder() const;
    // The weights and the encoder's configuration are there and no download is unfinished.
    // Looks at the files on every call.
    bool isDownloaded() const;
    // The record the downloader fetches it with.
    LocalModel download() const;

    friend bool operator==(const DecisionModel&, const DecisionModel&) = default;

  private:
    Case value_;
};

}  // namespace tovin
