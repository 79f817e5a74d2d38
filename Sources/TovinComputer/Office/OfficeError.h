#pragma once

#include "TovinPlatform/Core/Error.h"

#include <string>
#include <utility>

namespace tovin {

// A failure of office work: the office program or a script failed, a format can't be made or
// read, or LibreOffice, which the work needs, is not installed. `what()` is the sentence the
// planner sees; the loop's hints look for its words, so the texts are fixed.
class OfficeError : public Error {
  public:
    enum class Kind { failed, needsLibreOffice };

    static OfficeError failed(std::string text) {
        return OfficeError(Kind::failed, std::move(text));
    }
    static OfficeError needsLibreOffice() {
        return OfficeError(Kind::needsLibreOffice, "This needs LibreOffice on this computer");
    }

    Kind kind() const { return kind_; }

    friend bool operator==(const OfficeError& a, const OfficeError& b) {
        return a.kind_ == b.kind_ && std::string(a.what()) == b.what();
    }

  private:
    OfficeError(Kind kind, std::string text) : Error(text), kind_(kind) {}
    Kind kind_;
};

}  // namespace tovin
