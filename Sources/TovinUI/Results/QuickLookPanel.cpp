#include "TovinUI/Results/QuickLookPanel.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "TovinUI/Results/QuickLookView.h"

namespace tovin {

QuickLookPanel::QuickLookPanel(const Url& file, std::function<void()> onClosed, QWidget* parent)
    : QWidget(parent, Qt::Tool), view_(new QuickLookView(this)), onClosed_(std::move(onClosed)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromStdString(file.lastPathComponent()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    resize(720, 540);
    view_->setFile(file);
}

QuickLookPanel::~QuickLookPanel() {
    if (onClosed_) {
        onClosed_();
    }
}

QuickLookPanel* QuickLookPanel::present(const Url& file, std::function<void()> onClosed,
                                        QWidget* parent) {
    auto* panel = new QuickLookPanel(file, std::move(onClosed),
                                     parent != nullptr ? parent->window() : nullptr);
    panel->show();
    panel->raise();
    panel->activateWindow();
    return panel;
}

void QuickLookPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tovin
