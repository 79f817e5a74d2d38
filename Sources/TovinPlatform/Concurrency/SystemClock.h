#pragma once

#include "TovinPlatform/Concurrency/Clock.h"

namespace tovin {

// The real steady clock. Holds no state; `shared()` is the one instance everyone may use.
class SystemClock final : public Clock {
  public:
    static SystemClock& shared();

    TimePoint now() const override;
    bool sleepUntil(TimePoint deadline, std::stop_token stop) override;
};

}  // namespace tovin
