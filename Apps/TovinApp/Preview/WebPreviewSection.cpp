#include "TovinApp/Preview/WebPreviewSection.h"

#include <QPainterPath>
#include <QRegion>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <system_error>
#include <utility>

#include "TovinApp/Preview/WebPreview.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Card.h"

namespace tovin {

namespace fs = std::filesystem;

PageWatch::Stamp PageWatch::modified(const fs::path& file) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(file, error);
    if (error) {
        return std::nullopt;
    }
    return time;
}

PageWatch::PageWatch(fs::path file) : file_(std::move(file)), modified_(modified(file_)) {}

bool PageWatch::poll() {
    Stamp now = modified(file_);
    if (now == modified_) {
        return false;
    }
    modified_ = now;
    ++version_;
    return true;
}

WebPreviewSection::WebPreviewSection(Url url, int reload, std::shared_ptr<MainExecutor> main,
                                     QWidget* parent)
    : PageSection(parent),
      url_(std::move(url)),
      reload_(reload),
      main_(std::move(main)),
      watch_(fs::path(url_.filePath())),
      preview_(new WebPreview(url_, reload_, this)),
      border_(new ContrastBorder(8, this)),
      alive_(std::make_shared<WebPreviewSection*>(this)) {
    setObjectName("webPreviewSection");
    setFixedHeight(pageHeight);
    setAccessibleName(QString::fromStdString(loc("Preview of ") + url_.lastPathComponent()));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(preview_);
    border_->raise();
}

WebPreviewSection::~WebPreviewSection() {
    next_.cancel();
}

void WebPreviewSection::setReload(int reload) {
    reload_ = reload;
    refresh();
}

void WebPreviewSection::refresh() {
    preview_->showPage(url_, reload_ + watch_.version());
}

void WebPreviewSection::showEvent(QShowEvent* event) {
    PageSection::showEvent(event);
    if (!watching_ && main_) {
        watching_ = true;
        look();
    }
}

void WebPreviewSection::hideEvent(QHideEvent* event) {
    PageSection::hideEvent(event);
    stopLooking();
}

void WebPreviewSection::stopLooking() {
    watching_ = false;
    next_.cancel();
    next_ = {};
}

void WebPreviewSection::look() {
    if (watch_.poll()) {
        refresh();
    }
    std::weak_ptr<WebPreviewSection*> alive = alive_;
    next_ = main_->postAfter(pollEvery, [alive] {
        if (const std::shared_ptr<WebPreviewSection*> section = alive.lock()) {
            if ((*section)->watching_) {
                (*section)->look();
            }
        }
    });
}

void WebPreviewSection::resizeEvent(QResizeEvent* event) {
    PageSection::resizeEvent(event);
    // Clipped to its rounded frame, the outline laid over it.
    setMask(QRegion(cardShape(QRectF(rect()), 8).toFillPolygon().toPolygon()));
    border_->setGeometry(rect());
    border_->raise();
}

}  // namespace tovin
