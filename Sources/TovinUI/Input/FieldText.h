#pragma once

#include <string>

namespace tovin {

// Read and write access to the text of one message field (the command bar, a composer), held by
// whoever dictates into it for as long as it does. The field implements it.
//
// Threads: the main thread only.
class FieldText {
  public:
    virtual ~FieldText() = default;
    virtual std::string text() const = 0;
    virtual void setText(std::string text) = 0;
};

}  // namespace tovin
