#include "TovinApp/LiveFrameView/LiveFrameView.h"

#include <QBuffer>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include "TovinCore/Backend/TaskBackend.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/HelpCards/HelpCardContainer.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {

struct LiveFrameView::Landed {
    std::uint64_t generation = 0;
    // Set only when the bytes were new: they become the last handled, whether or not they read.
    std::shared_ptr<const Bytes> bytes;
    std::optional<QImage> image;
};

std::optional<QImage> LiveFrameView::decode(const Bytes& bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > longestSide) {
        reader.setScaledSize(size.scaled(longestSide, longestSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    // A reader that can't scale while decoding leaves it to us.
    if (std::max(image.width(), image.height()) > longestSide) {
        image =
            image.scaled(longestSide, longestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

LiveFrameView::LiveFrameView(Services services, const Uuid& task, bool fills, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), task_(task), fills_(fills) {
    if (!services_.worker) {
        services_.worker = [](std::function<void()> job) {
            QThreadPool::globalInstance()->start(std::move(job));
        };
    }
    waiting_ = new QWidget(this);
    auto* column = new QVBoxLayout(waiting_);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(8);
    QWidget* spinner = workingSpinner();
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    caption_ = new QLabel(QString::fromStdString(loc("Waiting for the screen")));
    caption_->setAlignment(Qt::AlignCenter);
    column->addWidget(caption_, 0, Qt::AlignHCenter);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(waiting_);
    followStyle(this, [this] {
        caption_->setFont(qFont(Typography::caption()));
        setTextColor(caption_, qColor(Palette::secondaryText()));
    });
    refreshWaiting();
}

LiveFrameView::~LiveFrameView() {
    next_.cancel();
}

void LiveFrameView::setTask(const Uuid& task) {
    if (task == task_) {
        return;
    }
    task_ = task;
    ++generation_;
    frame_.reset();
    last_.reset();
    next_.cancel();
    refreshWaiting();
    update();
    if (polling_ && !inFlight_) {
        round();
    }
    // A round of the earlier task still out: the new one is asked for when it lands.
}

void LiveFrameView::setFills(bool fills) {
    if (fills != fills_) {
        fills_ = fills;
        refreshWaiting();
        update();
    }
}

void LiveFrameView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (polling_) {
        return;
    }
    polling_ = true;
    if (!inFlight_) {
        round();
    }
}

void LiveFrameView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    polling_ = false;
    next_.cancel();
}

void LiveFrameView::round() {
    if (!polling_ || inFlight_ || !services_.backend || !services_.main) {
        return;
    }
    inFlight_ = true;
    QPointer<LiveFrameView> self(this);
    services_.worker([self, backend = services_.backend, main = services_.main, task = task_,
                      last = last_, generation = generation_] {
        Landed landed{.generation = generation};
        std::optional<Bytes> bytes = backend->screen(task);
        if (bytes && !bytes->empty() && (!last || *last != *bytes)) {
            landed.image = decode(*bytes);
            landed.bytes = std::make_shared<const Bytes>(std::move(*bytes));
        }
        main->post([self, landed = std::move(landed)] {
            if (self) {
                self->land(landed);
            }
        });
    });
}

void LiveFrameView::land(const Landed& landed) {
    inFlight_ = false;
    if (landed.generation == generation_) {
        if (landed.bytes) {
            last_ = landed.bytes;
        }
        if (landed.image) {
            frame_ = landed.image;
            refreshWaiting();
            update();
        }
    } else {
        // Another task was set while this round was out: ask for it now.
        round();
        return;
    }
    if (!polling_) {
        return;
    }
    QPointer<LiveFrameView> self(this);
    next_.cancel();
    next_ = services_.main->postAfter(pause, [self] {
        if (self) {
            self->round();
        }
    });
}

void LiveFrameView::refreshWaiting() {
    waiting_->setVisible(!frame_);
    caption_->setVisible(!fills_);
}

QRectF LiveFrameView::pictureRect() const {
    if (!frame_ || frame_->isNull()) {
        return {};
    }
    const QSizeF picture = frame_->size();
    const QSizeF shown = picture.scaled(
        QSizeF(size()), fills_ ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
}

void LiveFrameView::paintEvent(QPaintEvent*) {
    if (!frame_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    painter.drawImage(pictureRect(), *frame_);
}

}  // namespace tovin
