#include <condition_variable>
#include <nlohmann/json.hpp>

#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinCore/Agent/LookPicture.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"

namespace tovin {

struct AgentComputer::Pictures {
    std::mutex mutex;
    std::condition_variable settled;
    AgentComputer* owner = nullptr;  // none once the computer is ending
    SerialQueue* queue = nullptr;
    bool taking = false;
    std::stop_source ending;
};

void AgentComputer::startPictures() {
    pictureQueue_ = std::make_unique<SerialQueue>();
    pictures_ = std::make_shared<Pictures>();
    pictures_->owner = this;
    pictures_->queue = pictureQueue_.get();
}

void AgentComputer::endPictures() {
    {
        std::unique_lock lock(pictures_->mutex);
        pictures_->owner = nullptr;
        pictures_->queue = nullptr;
        pictures_->ending.request_stop();
        pictures_->settled.wait(lock, [this] { return !pictures_->taking; });
    }
    // Whatever is still queued finds no computer and gives no picture.
    pictureQueue_.reset();
}

Json AgentComputer::lookArguments(const std::string& target, const std::string& tab) {
    return args(target, tab, {{"snapshot_format", "semantic_v2"}, {"include_screenshot", false}});
}

std::shared_ptr<LookPicture> AgentComputer::lookPicture(const std::string& tab) {
    return std::make_shared<LookPicture>(
        "jpeg", [pictures = pictures_, tab](LookPicture::Done done) {
            std::unique_lock lock(pictures->mutex);
            if (pictures->queue == nullptr) {
                lock.unlock();
                done(std::nullopt);
                return;
            }
            pictures->queue->submit([pictures, tab, done = std::move(done)] {
                AgentComputer* owner = nullptr;
                {
                    std::lock_guard lock(pictures->mutex);
                    owner = pictures->owner;
                    pictures->taking = owner != nullptr;
                }
                std::optional<Bytes> picture;
                if (owner != nullptr) {
                    try {
                        picture = owner->takePicture(tab, pictures->ending.get_token());
                    } catch (...) {
                        // No picture; whoever waits for it still hears.
                    }
                    std::lock_guard lock(pictures->mutex);
                    pictures->taking = false;
                    pictures->settled.notify_all();
                }
                done(std::move(picture));
            });
        });
}

std::optional<Bytes> AgentComputer::takePicture(const std::string& tab, std::stop_token stop) {
    Bound bound;
    {
        // A look at a tab no longer bound has nothing left to show; and nothing is bound or
        // started for a picture.
        std::lock_guard lock(mutex_);
        if (!driver_ || !browser_ || browser_->tab != tab) {
            return std::nullopt;
        }
        bound = {driver_, browser_->target, browser_->tab};
    }
    std::optional<Bytes> picture;
    try {
        picture = engineFor(bound, stop)->picture(pictureWidth, stop);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (picture) {
        std::lock_guard lock(mutex_);
        lastScreenshot_ = picture;
    }
    return picture;
}

std::optional<Bytes> AgentComputer::freshPicture(std::stop_token stop) {
    std::string tab;
    {
        std::lock_guard lock(mutex_);
        if (!browser_) {
            return lastScreenshot_;
        }
        tab = browser_->tab;
    }
    if (std::optional<Bytes> picture = takePicture(tab, stop)) {
        return picture;
    }
    return screenshot();
}

}  // namespace tovin
