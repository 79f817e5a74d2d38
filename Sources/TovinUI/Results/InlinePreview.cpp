#include "TovinUI/Results/InlinePreview.h"

#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "TovinPlatform/Pdf/PdfPages.h"
#include "TovinUI/Results/BackgroundLoad.h"
#include "TovinUI/Results/PreviewFiles.h"
#include "TovinUI/Style.h"

namespace tovin {

const std::set<std::string>& InlinePreview::pictures() {
    static const std::set<std::string> extensions{"png",  "jpg",  "jpeg", "gif",
                                                  "heic", "webp", "tiff", "bmp"};
    return extensions;
}

bool InlinePreview::shows(const Url& url) {
    if (!url.isFile()) {
        return false;
    }
    const std::string extension = previewfiles::lowerExtension(url);
    return extension == "pdf" || pictures().count(extension) > 0;
}

QImage InlinePreview::load(const Url& url, QSize bound) {
    const std::filesystem::path path = url.filePath();
    if (path.empty()) {
        return {};
    }
    if (previewfiles::lowerExtension(url) == "pdf") {
        return previewfiles::pdfPage(path, 0, QSize(900, 1200));
    }
    return previewfiles::picture(path, bound);
}

InlinePreview::InlinePreview(const Url& url, std::function<void(const Url&)> openPreview,
                             QWidget* parent)
    : QWidget(parent), url_(url), openPreview_(std::move(openPreview)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setToolTip(QStringLiteral("Open in a larger window"));
    setAccessibleName(QStringLiteral("Preview of ") +
                      QString::fromStdString(url.lastPathComponent()));
    setCursor(Qt::PointingHandCursor);
    startLoad();
}

void InlinePreview::setUrl(const Url& url) {
    if (url == url_) {
        return;
    }
    url_ = url;
    setAccessibleName(QStringLiteral("Preview of ") +
                      QString::fromStdString(url.lastPathComponent()));
    startLoad();
}

void InlinePreview::startLoad() {
    loading_ = true;
    const int generation = ++generation_;
    const Url url = url_;
    loadInBackground(
        this, [url] { return load(url); },
        [this, generation](QImage image) {
            if (generation != generation_) {
                return;  // a newer file was asked for meanwhile
            }
            loading_ = false;
            image_ = std::move(image);
            setFocusPolicy(image_.isNull() ? Qt::NoFocus : Qt::TabFocus);
            updateGeometry();
            update();
        });
}

QSize InlinePreview::shownSize(int width) const {
    if (image_.isNull() || width <= 0) {
        return {};
    }
    QSize size = image_.size();
    size.scale(width, maxHeight, Qt::KeepAspectRatio);
    return size;
}

QSize InlinePreview::sizeHint() const {
    if (image_.isNull()) {
        return {0, 1};
    }
    return shownSize(std::max(width(), 480));
}

int InlinePreview::heightForWidth(int width) const {
    return image_.isNull() ? 1 : shownSize(width).height();
}

void InlinePreview::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize size = shownSize(width());
    const QRect target(QPoint((width() - size.width()) / 2, 0), size);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(target), 8, 8);
    painter.setClipPath(rounded);
    painter.fillRect(target, palette().window());
    painter.drawImage(target, image_);
}

void InlinePreview::mouseReleaseEvent(QMouseEvent* event) {
    if (!image_.isNull() && event->button() == Qt::LeftButton && rect().contains(event->pos()) &&
        openPreview_) {
        openPreview_(url_);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void InlinePreview::keyPressEvent(QKeyEvent* event) {
    if (!image_.isNull() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        openPreview_) {
        openPreview_(url_);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace tovin
