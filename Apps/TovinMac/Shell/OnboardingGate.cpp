#include "TovinMac/Shell/OnboardingGate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include "TovinCore/Localization/Loc.h"
#include "TovinMac/Shell/AppReopen.h"
#include "TovinMac/Store/PrototypeStore.h"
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
    QWidget* view = makeView ? makeView(std::move(start), std::move(skip))
                             : standInView(std::move(start), std::move(skip));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    // As large as its content and no larger.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void OnboardingGate::finish() {
    if (defaults_) {
        try {
            defaults_->set("onboardingDone", true);
        } catch (const std::exception&) {
            // Defaults that cannot be written: onboarding shows again at the next launch.
        }
    }
    if (actions_.closeOnboarding) {
        actions_.closeOnboarding();
    }
    if (actions_.openMain) {
        actions_.openMain();
    }
}

const std::string& OnboardingGate::sampleRequest() {
    static const std::string request =
        "Make a one-page summary of the files in my Downloads folder";
    return request;
}

QWidget* OnboardingGate::standInView(StartSample start, Skip skip) {
    auto* view = new QWidget;
    view->setObjectName("onboardingStandIn");
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(32, 32, 32, 24);
    column->setSpacing(16);
    auto* title = new QLabel(QString::fromStdString(loc("Welcome to Tovin")));
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    title->setFont(large);
    column->addWidget(title);
    auto* row = new QHBoxLayout;
    auto* sample = new QPushButton(QString::fromStdString(loc("Start the sample")));
    sample->setObjectName("startSample");
    auto* skipButton = new QPushButton(QString::fromStdString(loc("Skip")));
    skipButton->setObjectName("skip");
    sample->setDefault(true);
    row->addStretch();
    row->addWidget(skipButton);
    row->addWidget(sample);
    column->addLayout(row);
    QObject::connect(sample, &QPushButton::clicked, view,
                     [start = std::move(start)] { start(sampleRequest()); });
    QObject::connect(skipButton, &QPushButton::clicked, view, [skip = std::move(skip)] { skip(); });
    return view;
}

namespace MainWindowOpener {

void install(std::function<void()> open) {
    AppReopen::openMain() = std::move(open);
}

}  // namespace MainWindowOpener

}  // namespace tovin
