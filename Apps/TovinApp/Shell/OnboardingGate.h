#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

namespace tovin {

class PrototypeStore;
class UserDefaults;

// The onboarding window's content: the onboarding view, and what happens when onboarding ends by
// either of its ways (the sample started, or skipped): "onboardingDone" is recorded, the
// onboarding window closes and the main window opens. Starting the sample also starts its request
// as a new task.
//
// Threads: the main thread only.
class OnboardingGate final : public QWidget {
  public:
    // What the onboarding view is given: the sample's request when the person starts it, and the
    // skip (or an end without the sample).
    using StartSample = std::function<void(const std::string& request)>;
    using Skip = std::function<void()>;
    using MakeView = std::function<QWidget*(StartSample, Skip)>;

    struct Actions {
        std::function<void()> closeOnboarding;
        std::function<void()> openMain;
    };

    // `makeView` makes the onboarding view (OnboardingView in the app) with the two ways out.
    OnboardingGate(PrototypeStore& store, std::shared_ptr<UserDefaults> defaults, Actions actions,
                   const MakeView& makeView, QWidget* parent = nullptr);

    // Records that onboarding is done, closes this window and opens the main one.
    void finish();

  private:
    PrototypeStore& store_;
    std::shared_ptr<UserDefaults> defaults_;
    Actions actions_;
};

// Hands the reopen its way to the main window: `openMain` of AppReopen becomes `open`, replacing
// an earlier one. The app calls it when the tray item is made, else at start-up.
namespace MainWindowOpener {
void install(std::function<void()> open);
}

}  // namespace tovin
