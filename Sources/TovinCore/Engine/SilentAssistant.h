#pragma once

#include <chrono>
#include <string_view>

#include "TovinCore/Models/AssistantProblem.h"

namespace tovin {

// A streamed turn whose assistant sent no word within the wait the person allows for one: either
// nothing came back at all, or the server took the request and then said nothing. Waiting on for
// the server's idle limit would leave the task at "Writing" for minutes with no word, so the turn
// ends here with this sentence, which names the setting that gives it longer; the task offers Try
// Again. Never tried again by itself: a second try would double the wait the person was shown.
class SilentAssistant : public AssistantProblem {
  public:
    // `answered`: the server sent the head of its reply (so it took the request) before it fell
    // silent. `limit`: the wait that ran out.
    SilentAssistant(bool answered, std::chrono::milliseconds limit);

    static constexpr std::string_view stepText = "The assistant isn\u2019t answering";

    bool answered() const { return answered_; }
    std::chrono::milliseconds limit() const { return limit_; }

  private:
    bool answered_;
    std::chrono::milliseconds limit_;
};

}  // namespace tovin
