#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

#include "TovinPlatform/Core/Url.h"

class QPushButton;
class QVBoxLayout;

namespace tovin {

// The sheet that shows a Markdown file as formatted lines, under a header with the file's name,
// its open-in menu and "Done" (Escape). Window-modal over the window that opens it.
//
// The file is read off the main thread when the sheet is made (regular files only, links
// resolved); a file that cannot be read, or is not valid UTF-8, shows as one empty line.
//
// Threads: the main thread; the rules run anywhere.
class MarkdownPreview final : public QDialog {
  public:
    // How one line is drawn.
    struct Line {
        enum class Kind { headline, title, heading, bullet, gap, plain };
        Kind kind = Kind::plain;
        std::string text;  // the inline Markdown shown

        friend bool operator==(const Line&, const Line&) = default;
    };

    // The line's form: "### ", "## ", "# " headings and "- " / "* " bullets after tabs and spaces
    // are trimmed from both ends, an empty trimmed line a gap, anything else the line as written.
    static Line line(std::string_view text);
    // The view of one line: headings in the headline, title and heading fonts, a bullet row, a
    // 4-point gap, or plain inline Markdown.
    static QWidget* render(std::string_view text, QWidget* parent = nullptr);
    // The file's text split at every "\n" (a carriage return stays at the end of its line); one
    // empty line when the text is empty.
    static std::vector<std::string> lines(std::string_view text);
    // The file's text when it is a readable regular file in UTF-8; "" otherwise. Blocking.
    static std::string read(const Url& url);

    explicit MarkdownPreview(const Url& url, QWidget* parent = nullptr);

    const Url& url() const { return url_; }
    QPushButton* doneButton() const { return done_; }
    // Whether the file has been read and its lines laid out.
    bool loaded() const { return loaded_; }
    // The lines shown, once loaded.
    const std::vector<std::string>& shownLines() const { return shown_; }

    // Opens the sheet over `parent`'s window; it deletes itself when closed.
    static MarkdownPreview* present(const Url& url, QWidget* parent);

  private:
    void showText(const std::string& text);

    Url url_;
    QPushButton* done_;
    QVBoxLayout* lines_;
    std::vector<std::string> shown_;
    bool loaded_ = false;
};

}  // namespace tovin
