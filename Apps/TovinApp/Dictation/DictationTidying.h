#pragma once

#include "TovinCore/Models/LocalModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovin {

class MainExecutor;
struct AssistantSettings;

// How dictated text is tidied, as dictation and push-to-talk use it: the rules, then a small
// on-device model when one is downloaded. Tidying never fails.
//
// Threads: called on the main thread; `tidy` hands its result to the main thread later.
class DictationTidying {
  public:
    virtual ~DictationTidying() = default;
    // The model that would tidy for these assistant settings; none when only the rules do.
    virtual std::optional<LocalModel> helper(const AssistantSettings& settings) const = 0;
    virtual void tidy(std::string text, const AssistantSettings& settings,
                      std::function<void(std::string)> done) = 0;
    // Loads the tidying model ahead of use, in the background; nothing when there is none.
    virtual void warmUp(const AssistantSettings& settings) = 0;
};

// Tidying by the rules, then by the small on-device model when one is downloaded.
std::shared_ptr<DictationTidying> dictationTidying(std::shared_ptr<MainExecutor> main);

}  // namespace tovin
