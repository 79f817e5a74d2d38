#include "TovinUI/Input/FileIcon.h"

#include <QCache>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>

#include <mutex>

#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

struct FileIconCache {
    std::mutex mutex;
    QCache<QString, QIcon> icons{static_cast<qsizetype>(FileIcon::cacheLimit)};
};

FileIconCache& fileIconCache() {
    static FileIconCache* cache = new FileIconCache;  // never destroyed: icons outlive Qt's statics
    return *cache;
}

QIcon themeIconForPath(const QString& path) {
    Symbol::useIconTheme();
    if (path.endsWith(QLatin1Char('/')) || QFileInfo(path).isDir()) {
        return QIcon::fromTheme(QStringLiteral("folder"));
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    for (const QString& name : {type.iconName(), type.genericIconName()}) {
        if (!name.isEmpty() && QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    return QIcon::fromTheme(QStringLiteral("text-x-generic"));
}

}  // namespace

FileIcon::FileIcon(const Url& file, int size, QWidget* parent)
    : QWidget(parent), file_(file), size_(size) {
    setFixedSize(size, size);
}

QIcon FileIcon::icon(const Url& file) {
    return icon(file.filePath());
}

QIcon FileIcon::icon(const std::string& path) {
    const QString key = QString::fromStdString(path);
    FileIconCache& cache = fileIconCache();
    {
        std::lock_guard lock(cache.mutex);
        if (const QIcon* found = cache.icons.object(key)) {
            return *found;
        }
    }
    // Looked up without the lock: two first lookups of one path at once both ask the theme, and
    // the later insert wins, which is the same icon.
    const QIcon found = themeIconForPath(key);
    std::lock_guard lock(cache.mutex);
    cache.icons.insert(key, new QIcon(found));
    return found;
}

QSize FileIcon::sizeHint() const {
    return QSize(size_, size_);
}

void FileIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int side = std::min(width(), height());
    const QRect square((width() - side) / 2, (height() - side) / 2, side, side);
    icon(file_).paint(&painter, square);
}

}  // namespace tovin
