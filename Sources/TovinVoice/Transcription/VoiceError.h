#pragma once

#include "TovinPlatform/Core/Error.h"

#include <string>

namespace tovin {

// Why the voice module could not do what was asked. It carries no text for the person: callers
// turn the kind (and the locale identifier) into their own message.
class VoiceError : public Error {
  public:
    enum class Kind { unsupportedLocale, noAudioFormat, notStarted };

    // The transcriber's own locale identifier (for example "it_IT") is not one it can listen in.
    static VoiceError unsupportedLocale(std::string identifier) {
        return VoiceError(Kind::unsupportedLocale, std::move(identifier));
    }
    static VoiceError noAudioFormat() { return VoiceError(Kind::noAudioFormat, {}); }
    static VoiceError notStarted() { return VoiceError(Kind::notStarted, {}); }

    Kind kind() const { return kind_; }
    // The locale identifier of `unsupportedLocale`; empty for the other kinds.
    const std::string& locale() const { return locale_; }

    bool operator==(const VoiceError& other) const {
        return kind_ == other.kind_ && locale_ == other.locale_;
    }

  private:
    VoiceError(Kind kind, std::string locale)
        : Error(describe(kind, locale)), kind_(kind), locale_(std::move(locale)) {}

    static std::string describe(Kind kind, const std::string& locale) {
        switch (kind) {
            case Kind::unsupportedLocale:
                return "unsupportedLocale(" + locale + ")";
            case Kind::noAudioFormat:
                return "noAudioFormat";
            case Kind::notStarted:
                return "notStarted";
        }
        return "voice error";
    }

    Kind kind_;
    std::string locale_;
};

}  // namespace tovin
