#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "TovinPlatform/Core/Url.h"

class QPlainTextEdit;
class QVBoxLayout;

namespace tovin {

// The app's one file preview: the Space panel shows it, and so does the preview window. By the
// file's type: a picture fitted in the view; a PDF's pages drawn at the view's width; a text-like
// file read-only, its first MiB; another kind that the optional converter takes turned into a PDF
// first (showing a waiting state meanwhile); a folder and anything else an info card (icon,
// name, kind, size, date).
//
// Only regular files are read (links resolved); a FIFO or device shows its info card. Reading,
// decoding and converting run on Qt's worker pool; the result comes back by a queued call that
// does nothing once the view is gone, or once another file was asked for. A file that has not
// changed (same path, size and modification time) is not read again.
//
// Threads: the main thread; `kindOf` and `infoOf` run anywhere.
class QuickLookView final : public QWidget {
  public:
    enum class Kind { picture, pdf, text, converted, info };
    enum class State { empty, loading, converting, shown };

    // Turns a file of another kind into a PDF for the preview (office documents).
    struct Converter {
        // Whether it takes files of this MIME type.
        std::function<bool(const std::string& mimeType)> takes;
        // The PDF made of the file, or nothing; blocking, called on a worker.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> toPdf;
    };

    // What the info card says.
    struct Info {
        QString name;
        QString kind;  // the type's description ("PNG image", "folder")
        QString size;  // "" for anything but a regular file
        QString date;  // the modification date, "" when unknown
    };

    static constexpr std::size_t textLimit = 1u << 20;
    // The most PDF pages drawn.
    static constexpr int pageLimit = 100;

    // How the file is shown.
    static Kind kindOf(const std::filesystem::path& file, const Converter& converter = {});
    static Info infoOf(const std::filesystem::path& file);

    explicit QuickLookView(QWidget* parent = nullptr, Converter converter = {});

    // Shows the file (a file URL); the same unchanged file again does nothing.
    void setFile(const Url& file);
    const Url& file() const { return file_; }

    Kind kind() const { return kind_; }
    State state() const { return state_; }
    // How many times a file has been read since the view was made.
    int loads() const { return loads_; }

    // What is shown, for tests and callers that look inside.
    const QImage& picture() const { return picture_; }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const std::vector<QImage>& pages() const { return pages_; }
    QPlainTextEdit* textView() const { return textView_; }
    const Info& info() const { return info_; }

    QSize sizeHint() const override { return {720, 540}; }

  private:
    struct Loaded;
    struct Stamp {
        std::string path;
        std::optional<std::uintmax_t> size;
        std::optional<std::filesystem::file_time_type::rep> modified;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    static Stamp stampOf(const std::filesystem::path& file);

    void showLoaded(Loaded loaded);
    void replaceContent(QWidget* content);

    Converter converter_;
    Url file_;
    std::optional<Stamp> stamp_;
    Kind kind_ = Kind::info;
    State state_ = State::empty;
    int loads_ = 0;
    int generation_ = 0;
    QImage picture_;
    std::vector<QImage> pages_;
    Info info_;
    QPlainTextEdit* textView_ = nullptr;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
};

}  // namespace tovin
