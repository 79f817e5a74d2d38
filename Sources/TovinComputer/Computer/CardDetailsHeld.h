#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// A press's consequences sent card details the person gave in this run (a page's script posting
// the typed card, whatever its controls looked like): the browser holds those requests until
// `settle` says whether they may go. Thrown by the computer's perform; the approval guard asks
// the person as a buy and settles. Settled with false (or never), nothing is sent.
class CardDetailsHeld : public Error {
  public:
    CardDetailsHeld(std::vector<std::string> receivers, std::function<void(bool send)> settle)
        : Error("The page is sending your card details: held until you approve."),
          receivers_(std::move(receivers)),
          settle_(std::move(settle)) {}

    // The origins the held requests go to.
    const std::vector<std::string>& receivers() const { return receivers_; }
    // Lets the held requests go (`send`) or fails them; on the task's thread.
    void settle(bool send) const {
        if (settle_) {
            settle_(send);
        }
    }

  private:
    std::vector<std::string> receivers_;
    std::function<void(bool)> settle_;
};

}  // namespace tovin
