#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Engine/ChatTurn.h"
#include "TovinCore/Engine/InferenceEngine.h"

namespace tovin {

// A scripted stand-in for a language model, so a whole task can be run and shown without one.
// Each "*.json" file of a folder is one script: {"match": text found in the task, "plan": [steps],
// "steps": [whole replies, one per step request]}. "{{find:LABEL}}" in a reply becomes the label
// of the first screen line holding LABEL and a double quote.
//
// Threads: calls run one at a time under the engine's lock, so tasks replaying the same script
// advance one shared position step by step. A script is replayed once per engine lifetime.
class MockEngine final : public InferenceEngine {
  public:
    // The reason given to the planner for a task no script matches.
    static constexpr std::string_view noScript = "No mock script for this task";

    struct Script {
        std::string match;
        std::optional<std::vector<std::string>> plan;
        std::vector<std::string> steps;
        friend bool operator==(const Script&, const Script&) = default;
    };

    // Reads the folder's scripts (one level, extension exactly "json", in path order). Throws
    // std::filesystem::filesystem_error when the folder cannot be listed, Error when a file cannot
    // be read, and DecodingError when one is not a script.
    explicit MockEngine(const std::filesystem::path& folder);

    std::string generate(const std::vector<ChatTurn>& turns, bool large, int maxTokens,
                         std::stop_token stop) override;
    void reset();

    const std::vector<Script>& scripts() const { return scripts_; }
    // The script that answers a task of `request` (the first whose match it holds, without
    // regard to case); null when none does.
    const Script* scriptFor(std::string_view request) const;

    // The text after "Task: " on the first line that begins with it; else the whole text.
    static std::string task(std::string_view text);
    // The reply with its placeholders filled from the screen listing.
    static std::string fill(std::string_view reply, std::string_view screen);

  private:
    std::vector<Script> scripts_;
    std::mutex mutex_;
    std::map<std::string, std::size_t> positions_;  // guarded by mutex_
};

}  // namespace tovin
