#pragma once

#include <functional>
#include <set>
#include <string>

#include <QImage>
#include <QSize>
#include <QWidget>

#include "TovinPlatform/Core/Url.h"

namespace tovin {

// The picture under a result row: an image file, or a PDF's first page. Loaded off the main
// thread when the view is made or given another file; a click opens the preview window.
// Nothing is shown (a 1-point gap) while loading and when the file cannot be read: no error,
// no retry.
//
// Threads: the main thread; `load` runs anywhere.
class InlinePreview final : public QWidget {
  public:
    // The picture extensions shown inline, lower case.
    static const std::set<std::string>& pictures();
    // Whether a file URL's lower-cased extension is one of `pictures` or "pdf".
    static bool shows(const Url& url);
    // The picture of the file, fitted in `bound` pixels keeping its shape (a PDF's first page
    // fitted in 900 × 1200); a null image when the file is no regular file (links resolved), is
    // too big to decode, cannot be read or the PDF has no page. Blocking.
    static QImage load(const Url& url, QSize bound = QSize(1600, 840));

    // The tallest the picture is shown, in points.
    static constexpr int maxHeight = 420;

    // `openPreview` opens the preview window on the file.
    InlinePreview(const Url& url, std::function<void(const Url&)> openPreview,
                  QWidget* parent = nullptr);

    const Url& url() const { return url_; }
    // Loads the new file; the last picture stays until that load ends.
    void setUrl(const Url& url);
    const QImage& image() const { return image_; }
    bool loading() const { return loading_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void startLoad();
    QSize shownSize(int width) const;

    Url url_;
    std::function<void(const Url&)> openPreview_;
    QImage image_;
    bool loading_ = false;
    int generation_ = 0;
};

}  // namespace tovin
