#pragma once

#include <string>

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// How acting on a browser tab failed. Callers tell the cases apart by kind(), never by the text.
class BrowseError : public Error {
  public:
    enum class Kind {
        stale,        // the page or the control changed since it was observed, or the page gave no
                      // answer; nothing was done
        unconfirmed,  // sent, but its effect on the page could not be confirmed
        noBrowser,    // no usable browser page, or the browser's answer was unreadable
        chromeUnavailable,  // the person's own Chrome could not be reached
    };

    explicit BrowseError(Kind kind);
    BrowseError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}

    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

}  // namespace tovin
