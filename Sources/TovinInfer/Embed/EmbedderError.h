#pragma once

#include "TovinPlatform/Core/Error.h"

namespace tovin {

// An embedder that cannot make vectors: no server answers, or what it answers is no embedding.
// The start-up then runs without memory; a memory operation that asked fails with it.
class EmbedderError : public Error {
  public:
    enum class Kind { unavailable };

    EmbedderError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
    static EmbedderError unavailable(const std::string& message) {
        return EmbedderError(Kind::unavailable, message);
    }

    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

}  // namespace tovin
