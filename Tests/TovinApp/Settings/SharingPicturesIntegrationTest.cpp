// The usage-counts switch and the news sign-up form drawn into PNG files for a reviewer:
// build/<preset>/screenshots/sharing-*.png. Run under a display (the test Xvfb).
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QVBoxLayout>

#include "Support/ManualExecutor.h"
#include "TovinApp/Settings/NewsSignup.h"
#include "TovinApp/Settings/UsageCountsToggle.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

void drawSharing(QWidget& widget, const std::string& name) {
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    widget.show();
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(widget.grab().save(folder + QStringLiteral("/sharing-") +
                                   QString::fromStdString(name) + QStringLiteral(".png")))
        << name;
}

TEST(SharingPicturesIntegrationTest, TheSwitchAndTheNewsForms) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, false, false});
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UsageCountsToggleModel::Services usage;
    usage.defaults = defaults;
    NewsSignupModel::Services news;
    news.news = std::make_shared<TovinNews>(defaults, TovinNews::makeClient());
    news.main = std::make_shared<test::ManualExecutor>();
    news.worker = [](std::function<void()>) {};

    GroupedForm form;
    form.resize(640, 420);
    FormSection* stay = form.addSection(QStringLiteral("Stay in touch"));
    stay->addRow(new NewsSignup(TovinNews::Source::settings, true, news));
    FormSection* help = form.addSection(QStringLiteral("Help improve Tovin"));
    auto* toggle = new UsageCountsToggle(true, usage);
    help->addRow(toggle);
    toggle->model().change(true);
    drawSharing(form, "about-rows");

    QWidget card;
    card.resize(520, 200);
    auto* column = new QVBoxLayout(&card);
    column->addWidget(new NewsSignup(TovinNews::Source::onboarding, false, news));
    column->addWidget(new UsageCountsToggle(false, usage));
    drawSharing(card, "first-run");
}

}  // namespace
}  // namespace tovin
