#include "TovinUI/Results/QuickLookView.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QFontDatabase>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

#include "TovinPlatform/Pdf/PdfPages.h"
#include "TovinUI/Input/FileIcon.h"
#include "TovinUI/Results/BackgroundLoad.h"
#include "TovinUI/Results/PreviewFiles.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

// The MIME type of something that is no regular file, from its stat alone (never opened).
QString specialTypeName(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        return QStringLiteral("inode/directory");
    }
    if (S_ISFIFO(info.st_mode)) {
        return QStringLiteral("inode/fifo");
    }
    if (S_ISCHR(info.st_mode)) {
        return QStringLiteral("inode/chardevice");
    }
    if (S_ISBLK(info.st_mode)) {
        return QStringLiteral("inode/blockdevice");
    }
    if (S_ISSOCK(info.st_mode)) {
        return QStringLiteral("inode/socket");
    }
    return {};
}

QMimeType quickLookType(const std::filesystem::path& file) {
    const QMimeDatabase types;
    if (!pdf::isRegularFile(file)) {
        const QString special = specialTypeName(file);
        return special.isEmpty() ? QMimeType() : types.mimeTypeForName(special);
    }
    return types.mimeTypeForFile(QString::fromStdString(file.string()));
}

bool takesPicture(const QMimeType& type) {
    const QList<QByteArray> readable = QImageReader::supportedMimeTypes();
    return readable.contains(type.name().toLatin1()) ||
           std::any_of(readable.begin(), readable.end(),
                       [&type](const QByteArray& name) { return type.inherits(name); });
}

}  // namespace

struct QuickLookView::Loaded {
    int generation = 0;
    Kind kind = Kind::info;
    QImage picture;
    std::vector<QImage> pages;
    QString text;
    Info info;
};

QuickLookView::Kind QuickLookView::kindOf(const std::filesystem::path& file,
                                          const Converter& converter) {
    if (!pdf::isRegularFile(file)) {
        return Kind::info;
    }
    const QMimeType type = quickLookType(file);
    if (type.inherits(QStringLiteral("application/pdf"))) {
        return Kind::pdf;
    }
    if (type.name().startsWith(QLatin1String("image/")) && takesPicture(type)) {
        return Kind::picture;
    }
    if (type.inherits(QStringLiteral("text/plain")) ||
        type.name() == QLatin1String("application/x-zerosize")) {
        return Kind::text;
    }
    if (converter.takes && converter.toPdf && converter.takes(type.name().toStdString())) {
        return Kind::converted;
    }
    return Kind::info;
}

QuickLookView::Info QuickLookView::infoOf(const std::filesystem::path& file) {
    Info info;
    info.name = QString::fromStdString(file.filename().string());
    if (info.name.isEmpty()) {
        info.name = QString::fromStdString(file.parent_path().filename().string());
    }
    const QMimeType type = quickLookType(file);
    info.kind = type.isValid() ? type.comment() : QString();
    struct stat status {};
    if (::stat(file.c_str(), &status) == 0) {
        if (S_ISREG(status.st_mode)) {
            info.size = QLocale().formattedDataSize(static_cast<qint64>(status.st_size));
        }
        info.date =
            QLocale().toString(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(status.st_mtime)),
                               QLocale::ShortFormat);
    }
    return info;
}

QuickLookView::Stamp QuickLookView::stampOf(const std::filesystem::path& file) {
    Stamp stamp;
    stamp.path = file.string();
    std::error_code error;
    if (std::filesystem::is_regular_file(file, error)) {
        const auto size = std::filesystem::file_size(file, error);
        if (!error) {
            stamp.size = size;
        }
    }
    const auto modified = std::filesystem::last_write_time(file, error);
    if (!error) {
        stamp.modified = modified.time_since_epoch().count();
    }
    return stamp;
}

QuickLookView::QuickLookView(QWidget* parent, Converter converter)
    : QWidget(parent), converter_(std::move(converter)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
}

void QuickLookView::setFile(const Url& file) {
    const std::filesystem::path path = file.filePath();
    const Stamp stamp = stampOf(path);
    if (file == file_ && stamp_ && *stamp_ == stamp) {
        return;
    }
    file_ = file;
    stamp_ = stamp;
    ++loads_;
    const int generation = ++generation_;
    const Converter converter = converter_;
    kind_ = kindOf(path, converter);
    state_ = kind_ == Kind::converted ? State::converting : State::loading;
    auto* waiting = new QLabel(
        state_ == State::converting ? QStringLiteral("Preparing the preview\u2026") : QString(),
        this);
    waiting->setAlignment(Qt::AlignCenter);
    replaceContent(waiting);

    const qreal ratio = devicePixelRatioF();
    const QSize bound = (size().expandedTo(QSize(720, 540)) * ratio).boundedTo(QSize(4096, 4096));
    // The view's width less the page margins and the scroll bar beside the pages.
    const int besidePages = 48 + style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
    const int pageWidth =
        std::min(2400, static_cast<int>((std::max(width(), 600) - besidePages) * ratio));
    const Kind kind = kind_;
    loadInBackground(
        this,
        [=] {
            Loaded loaded;
            loaded.generation = generation;
            loaded.kind = kind;
            loaded.info = infoOf(path);
            switch (kind) {
                case Kind::picture:
                    loaded.picture = previewfiles::picture(path, bound);
                    break;
                case Kind::pdf:
                    for (const pdf::PageImage& page :
                         pdf::renderPages(path, pageWidth, pageLimit)) {
                        loaded.pages.push_back(previewfiles::pageImage(page));
                    }
                    break;
                case Kind::text:
                    if (auto bytes = previewfiles::head(path, textLimit)) {
                        loaded.text =
                            QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size()));
                    }
                    break;
                case Kind::converted:
                    if (auto made = converter.toPdf(path)) {
                        for (const pdf::PageImage& page :
                             pdf::renderPages(*made, pageWidth, pageLimit)) {
                            loaded.pages.push_back(previewfiles::pageImage(page));
                        }
                    }
                    break;
                case Kind::info:
                    break;
            }
            // What could not be drawn shows its info card instead.
            if ((kind == Kind::picture && loaded.picture.isNull()) ||
                ((kind == Kind::pdf || kind == Kind::converted) && loaded.pages.empty())) {
                loaded.kind = Kind::info;
            }
            return loaded;
        },
        [this](Loaded loaded) { showLoaded(std::move(loaded)); });
}

void QuickLookView::replaceContent(QWidget* content) {
    if (content_ != nullptr) {
        layout_->removeWidget(content_);
        content_->deleteLater();
    }
    textView_ = nullptr;
    content_ = content;
    layout_->addWidget(content_, 1);
}

void QuickLookView::showLoaded(Loaded loaded) {
    if (loaded.generation != generation_) {
        return;
    }
    kind_ = loaded.kind;
    state_ = State::shown;
    info_ = loaded.info;
    picture_ = loaded.kind == Kind::picture ? std::move(loaded.picture) : QImage();
    pages_ = loaded.kind == Kind::info ? std::vector<QImage>() : std::move(loaded.pages);
    const qreal ratio = devicePixelRatioF();

    switch (kind_) {
        case Kind::picture: {
            auto* label = new QLabel(this);
            label->setAlignment(Qt::AlignCenter);
            QPixmap pixmap = QPixmap::fromImage(picture_);
            pixmap.setDevicePixelRatio(ratio);
            label->setPixmap(pixmap);
            label->setAccessibleName(info_.name);
            replaceContent(label);
            break;
        }
        case Kind::pdf:
        case Kind::converted: {
            auto* scroll = new QScrollArea(this);
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            auto* column = new QWidget(scroll);
            auto* pages = new QVBoxLayout(column);
            pages->setContentsMargins(24, 24, 24, 24);
            pages->setSpacing(16);
            for (const QImage& page : pages_) {
                auto* label = new QLabel(column);
                QPixmap pixmap = QPixmap::fromImage(page);
                pixmap.setDevicePixelRatio(ratio);
                label->setPixmap(pixmap);
                pages->addWidget(label, 0, Qt::AlignHCenter);
            }
            pages->addStretch(1);
            scroll->setWidget(column);
            replaceContent(scroll);
            break;
        }
        case Kind::text: {
            auto* text = new QPlainTextEdit(this);
            text->setReadOnly(true);
            text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            text->document()->setDocumentMargin(12);
            text->setPlainText(loaded.text);
            replaceContent(text);
            textView_ = text;
            break;
        }
        case Kind::info: {
            auto* card = new QWidget(this);
            auto* column = new QVBoxLayout(card);
            column->setSpacing(6);
            column->addStretch(1);
            auto* icon = new QLabel(card);
            icon->setPixmap(FileIcon::icon(file_).pixmap(QSize(64, 64), ratio));
            column->addWidget(icon, 0, Qt::AlignHCenter);
            auto* name = new QLabel(info_.name, card);
            name->setFont(qFont(Typography::headline()));
            name->setTextInteractionFlags(Qt::TextSelectableByMouse);
            column->addWidget(name, 0, Qt::AlignHCenter);
            for (const QString& line : {info_.kind, info_.size, info_.date}) {
                if (!line.isEmpty()) {
                    auto* label = new QLabel(line, card);
                    setTextColor(label, qColor(Palette::secondaryText()));
                    column->addWidget(label, 0, Qt::AlignHCenter);
                }
            }
            column->addStretch(1);
            replaceContent(card);
            break;
        }
    }
}

}  // namespace tovin
