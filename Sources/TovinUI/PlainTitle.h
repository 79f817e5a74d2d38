#pragma once

#include <string_view>

#include <QString>
#include <QTextDocument>

namespace tovin {

// Names of specialists, projects, skills and folders shown in a button's or a menu item's title:
// "&" is shown as written rather than taken as a keyboard accelerator.
inline QString plainTitle(std::string_view text) {
    QString title = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    title.replace(u'&', QStringLiteral("&&"));
    return title;
}

// A tooltip that holds such names or a path: shown as plain text, never read as markup.
inline QString plainTip(std::string_view text) {
    return Qt::convertFromPlainText(
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), Qt::WhiteSpaceNormal);
}

}  // namespace tovin
