#include "TovinApp/Services/AboutPanel.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "TovinApp/Services/UpdateTexts.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Models/ComputerHardware.h"
#include "TovinCore/Updates/AppVersion.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin::AboutPanel {
namespace {

QPointer<QDialog> gOpenAboutPanel;

QLabel* centredLabel(const std::string& text) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

std::string credits(const std::string& computer) {
    return AboutTexts::tagLine() + "\n" + formatText(loc("Running on %@."), {computer});
}

QDialog* show(QWidget* parent) {
    if (gOpenAboutPanel) {
        gOpenAboutPanel->raise();
        gOpenAboutPanel->activateWindow();
        return gOpenAboutPanel;
    }
    auto* panel = new QDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(QString::fromStdString(loc("About Tovin")));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(6);

    auto* icon = new QLabel;
    icon->setPixmap(appIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);
    QLabel* name = centredLabel("Tovin");
    QFont title = qFont(Typography::title());
    title.setBold(true);
    name->setFont(title);
    column->addWidget(name);
    QLabel* version = centredLabel("Version " + AppVersion::running());
    QLabel* build = centredLabel(formatText(loc("Build %@"), {AppVersion::build()}));
    column->addWidget(version);
    column->addWidget(build);
    column->addSpacing(8);
    QLabel* creditsLabel = centredLabel(credits(ComputerHardware::current().summary()));
    column->addWidget(creditsLabel);
    for (QLabel* small : {version, build, creditsLabel}) {
        small->setFont(qFont(Typography::caption()));
        setTextColor(small, qColor(Palette::secondaryText()));
    }
    auto* link = new LinkButton(
        QString::fromUtf8(Updater::webDomain.data(), static_cast<int>(Updater::webDomain.size())),
        [] { ExternalOpen::url(Updater::webSite); });
    link->setFont(qFont(Typography::caption()));
    column->addWidget(link, 0, Qt::AlignHCenter);
    panel->setFixedWidth(320);
    gOpenAboutPanel = panel;
    panel->show();
    panel->raise();
    panel->activateWindow();
    return panel;
}

}  // namespace tovin::AboutPanel
