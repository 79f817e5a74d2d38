#include "TovinVoice/Commands/TalkKeyGesture.h"

namespace tovin {

TalkKeyGesture::Event TalkKeyGesture::keyDown(Clock::TimePoint now) {
    pressedAt_ = now;
    if (!lastTapAt_ || now - *lastTapAt_ > gapMax) {
        return Event::startHolding;
    }
    lastTapAt_.reset();
    pressedAt_.reset();
    return Event::toggleHandsFree;
}

TalkKeyGesture::Event TalkKeyGesture::keyUp(Clock::TimePoint now) {
    if (!pressedAt_) {
        return Event::none;
    }
    const Clock::Duration held = now - *pressedAt_;
    pressedAt_.reset();
    if (held <= tapMax) {
        lastTapAt_ = now;
    }
    return Event::endHolding;
}

}  // namespace tovin
