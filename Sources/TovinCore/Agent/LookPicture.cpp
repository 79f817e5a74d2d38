#include "TovinCore/Agent/LookPicture.h"

#include <utility>

namespace tovin {

LookPicture::LookPicture(std::string format, Taker taker)
    : format_(std::move(format)), taker_(std::move(taker)) {}

std::shared_ptr<LookPicture> LookPicture::of(std::string format, std::optional<Bytes> picture) {
    auto made = std::make_shared<LookPicture>(std::move(format), nullptr);
    made->started_ = true;
    made->picture_ = std::move(picture);
    return made;
}

void LookPicture::take(Ready ready) {
    Taker taker;
    bool starts = false;
    std::optional<std::optional<Bytes>> there;
    {
        std::lock_guard lock(mutex_);
        if (picture_) {
            there = picture_;
        } else {
            if (ready) {
                waiting_.push_back(std::move(ready));
            }
            if (!started_) {
                started_ = true;
                starts = true;
                taker = std::move(taker_);
            }
        }
    }
    if (there) {
        if (ready) {
            ready(*there);
        }
        return;
    }
    if (!starts) {
        return;
    }
    if (!taker) {
        finish(std::nullopt);
        return;
    }
    taker([self = shared_from_this()](std::optional<Bytes> picture) {
        self->finish(std::move(picture));
    });
}

void LookPicture::finish(std::optional<Bytes> picture) {
    std::vector<Ready> waiting;
    {
        std::lock_guard lock(mutex_);
        if (picture_) {
            return;
        }
        picture_ = picture;
        waiting.swap(waiting_);
    }
    for (const Ready& ready : waiting) {
        ready(picture);
    }
}

std::optional<std::optional<Bytes>> LookPicture::taken() const {
    std::lock_guard lock(mutex_);
    return picture_;
}

}  // namespace tovin
