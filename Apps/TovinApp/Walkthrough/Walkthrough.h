#pragma once

#include "TovinUI/Input/MicState.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tovin {

class MainExecutor;
class PrototypeStore;

// What the walkthrough uses of the quick-entry bar: the app's bar controller implements it.
class WalkthroughBar {
  public:
    virtual ~WalkthroughBar() = default;
    virtual void show() = 0;
    virtual std::string text() const = 0;
    // Every change refreshes the bar as an edit by the person would.
    virtual void setText(std::string text) = 0;
    // Starts a task with the bar's text through the store, clears the bar and hides it.
    virtual void submit() = 0;
    // Cancels a dictation the bar owns and puts the bar away.
    virtual void hide() = 0;
    // The microphone state the bar shows; setting it only stores it (observers are told).
    virtual MicState mic() const = 0;
    virtual void setMic(MicState mic) = 0;
};

// A scripted demonstration that plays the person's part on the one app store: it types a request
// into the quick-entry bar, sends it, answers the task's help request, turns the finished task
// into a monthly routine, then approves the first task that waits for the person. It acts only
// through the bar and the store's ordinary operations, so the window shows what a person would
// see. Fits the sample-data store; it stops early where the store offers nothing to follow.
//
// Threads: the main thread only. Every pause and every typed letter is a closure posted on the
// main executor's clock, so the window stays live and tests move time by hand.
namespace Walkthrough {

inline constexpr std::string_view request =
    "Download my last electricity bill and save it in Accounting";

// Starts the script and returns at once; `finished` is called on the main thread when it ends.
// A store that goes away ends it.
void run(PrototypeStore& store, std::shared_ptr<WalkthroughBar> bar,
         std::shared_ptr<MainExecutor> main, std::function<void()> finished = {});

}  // namespace Walkthrough

}  // namespace tovin
