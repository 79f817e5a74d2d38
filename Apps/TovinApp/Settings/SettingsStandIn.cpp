#include <QLabel>

#include "TovinApp/Settings/SettingsContents.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Style.h"

namespace tovin {

QWidget* settingsStandIn() {
    auto* line = new QLabel(QString::fromStdString(loc("Nothing to set here yet.")));
    line->setTextFormat(Qt::PlainText);
    line->setContentsMargins(12, 8, 12, 8);
    followStyle(line, [line] {
        line->setFont(qFont(Typography::body()));
        setTextColor(line, qColor(Palette::secondaryText()));
    });
    return line;
}

}  // namespace tovin
