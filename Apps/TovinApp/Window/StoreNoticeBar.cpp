#include "TovinApp/Window/StoreNoticeBar.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <vector>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Files/StoreNotices.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString noticeText(std::string_view text) {
    return QString::fromStdString(std::string(text));
}

// The strips on show (main thread only): a main window made again may come before the old one
// goes, and both must hear of the notices.
std::vector<StoreNoticeBar*>& shownNoticeBars() {
    static std::vector<StoreNoticeBar*> bars;
    return bars;
}

// Notices come from any thread; the strips read them again on the main loop.
void watchStoreNotices() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        StoreNotices::setObserver([] {
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    for (StoreNoticeBar* bar : shownNoticeBars()) {
                        bar->refresh();
                    }
                },
                Qt::QueuedConnection);
        });
    });
}

}  // namespace

StoreNoticeBar::StoreNoticeBar(Reveal reveal, QWidget* parent)
    : QWidget(parent), reveal_(std::move(reveal)) {
    setObjectName("storeNotices");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    rows_ = new QVBoxLayout(this);
    rows_->setContentsMargins(8, 8, 8, 0);
    rows_->setSpacing(6);
    watchStoreNotices();
    shownNoticeBars().push_back(this);
    refresh();
}

StoreNoticeBar::~StoreNoticeBar() {
    std::erase(shownNoticeBars(), this);
}

void StoreNoticeBar::refresh() {
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::vector<StoreNotices::Notice> notices = StoreNotices::current();
    for (const StoreNotices::Notice& notice : notices) {
        auto* row = new QFrame;
        row->setObjectName("storeNotice");
        row->setAccessibleName(noticeText(notice.text));
        row->setStyleSheet(QString("QFrame#storeNotice { background: %1; border-radius: 8px; }")
                               .arg(qColor(Palette::quietFill()).name(QColor::HexArgb)));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 8, 8, 8);
        line->setSpacing(10);
        auto* icon = new QLabel;
        icon->setPixmap(Symbol::pixmap("exclamationmark.triangle.fill", 16,
                                       qColor(Palette::needsYou()), devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QLabel(noticeText(notice.text));
        text->setObjectName("storeNoticeText");
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        setTextColor(text, qColor(Palette::primaryText()));
        line->addWidget(text, 1);
        if (notice.place && reveal_) {
            auto* show = new QPushButton(noticeText(loc("Show in Folder")));
            show->setObjectName("storeNoticeShow");
            connect(show, &QPushButton::clicked, this,
                    [this, place = *notice.place] { reveal_(place); });
            line->addWidget(show, 0, Qt::AlignVCenter);
        }
        auto* close = new QPushButton;
        close->setObjectName("storeNoticeClose");
        close->setFlat(true);
        close->setIcon(Symbol::icon("xmark"));
        close->setToolTip(noticeText(loc("Close")));
        close->setAccessibleName(noticeText(loc("Close")));
        connect(close, &QPushButton::clicked, this,
                [id = notice.id] { StoreNotices::dismiss(id); });
        line->addWidget(close, 0, Qt::AlignTop);
        rows_->addWidget(row);
    }
    // Shown only within its window: a bar with no parent yet that showed itself would open as a
    // window of its own, until a layout took it. One not hidden shows with the parent it gets.
    if (parentWidget() != nullptr || notices.empty()) {
        setVisible(!notices.empty());
    }
}

}  // namespace tovin
