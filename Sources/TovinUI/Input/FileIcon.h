#pragma once

#include <cstddef>
#include <string>

#include <QIcon>
#include <QWidget>

#include "TovinPlatform/Core/Url.h"

namespace tovin {

// A file's icon as a square of `size` points, for every list that shows files (attachment chips,
// the mention list, result rows, the folder tree). The icon is the desktop icon theme's for the
// file's type (its MIME type's icon, else the type's generic icon, else a plain document; "folder"
// for folders), looked up once per path: one cache for the process keeps up to `cacheLimit`
// icons by path, whatever size they are drawn at, and evicts the least used beyond that. A path
// keeps its icon until evicted, even when the file there changes its kind.
//
// The icon is decoration: it has no accessible name; the file's name beside it speaks for it.
//
// Threads: `icon` may be called from any thread (the cache is behind a mutex); the view lives on
// the main thread.
class FileIcon final : public QWidget {
  public:
    static constexpr std::size_t cacheLimit = 500;

    FileIcon(const Url& file, int size, QWidget* parent = nullptr);

    // The icon for the file URL's path (a folder URL ends with "/").
    static QIcon icon(const Url& file);
    static QIcon icon(const std::string& path);

    const Url& file() const { return file_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Url file_;
    int size_;
};

}  // namespace tovin
