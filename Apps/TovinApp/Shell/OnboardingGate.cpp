#include "TovinApp/Shell/OnboardingGate.h"

#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "TovinApp/Shell/AppReopen.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {

OnboardingGate::OnboardingGate(PrototypeStore& store, std::shared_ptr<UserDefaults> defaults,
                               Actions actions, const MakeView& makeView, QWidget* parent)
    : QWidget(parent), store_(store), defaults_(std::move(defaults)), actions_(std::move(actions)) {
    StartSample start = [this](const std::string& request) {
        // Finished first: the new task shows up in the main window that finishing opens. The
        // store is taken before, since closing the window may end this gate.
        PrototypeStore& store = store_;
        finish();
        store.start(request);
    };
    Skip skip = [this] { finish(); };
    QWidget* view = makeView(std::move(start), std::move(skip));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // As large as the view asks where the screen has room (a window is otherwise opened at most
    // two thirds of the screen's height); the screen's fit makes it smaller on a small one.
    resize(view->sizeHint());
}

void OnboardingGate::finish() {
    if (defaults_) {
        // Defaults that cannot be written: onboarding shows again at the next launch.
        defaults_->trySet("onboardingDone", true);
    }
    if (actions_.closeOnboarding) {
        actions_.closeOnboarding();
    }
    if (actions_.openMain) {
        actions_.openMain();
    }
}

namespace MainWindowOpener {

void install(std::function<void()> open) {
    AppReopen::openMain() = std::move(open);
}

}  // namespace MainWindowOpener

}  // namespace tovin
