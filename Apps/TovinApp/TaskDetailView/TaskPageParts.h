#pragma once

#include <QLayout>
#include <QString>
#include <QWidget>

#include <string_view>

namespace tovin {

// Small helpers shared by the task page's source files (TaskPage*.cpp).

inline QString taskPageText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Takes a view out of its layout at once; it goes when control is back in the event loop (it may
// be the one whose button is being handled).
inline void discardView(QLayout* layout, QWidget* view) {
    layout->removeWidget(view);
    view->hide();
    view->deleteLater();
}

}  // namespace tovin
