#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TovinPlatform/Core/Bytes.h"

namespace tovin {

// The picture of one look at a computer, taken off the step's path: the look does not wait for
// it, and nobody pays for it unless something keeps or shows it. The computer that made the look
// says how it is taken; the first `take` starts that, and every `take` hears the picture once it
// is there (nothing when none could be taken).
//
// Threads: any thread may call anything. A `take` callback runs on the thread that took the
// picture, or at once on the caller's when the picture is there already; never under this
// object's lock. Always held in a shared_ptr, shared by the look and whoever keeps the picture;
// a picture being taken keeps its object alive until it is there.
class LookPicture : public std::enable_shared_from_this<LookPicture> {
  public:
    using Done = std::function<void(std::optional<Bytes>)>;
    // Starts taking the picture without waiting for it and calls `done` exactly once.
    using Taker = std::function<void(Done done)>;
    using Ready = std::function<void(const std::optional<Bytes>&)>;

    // `format`: the encoding the taker gives ("jpeg", "png"), for names of files that keep it.
    // Without a taker, the picture is none.
    LookPicture(std::string format, Taker taker);
    // A picture there already.
    static std::shared_ptr<LookPicture> of(std::string format, std::optional<Bytes> picture);

    const std::string& format() const { return format_; }
    // Starts taking the picture unless that began already; `ready`, when given, hears it.
    void take(Ready ready = {});
    // The picture once it is there (the inner value empty when none could be taken).
    std::optional<std::optional<Bytes>> taken() const;

  private:
    void finish(std::optional<Bytes> picture);

    const std::string format_;
    mutable std::mutex mutex_;
    Taker taker_;
    bool started_ = false;
    std::optional<std::optional<Bytes>> picture_;
    std::vector<Ready> waiting_;
};

}  // namespace tovin
