#pragma once

#include <string>
#include <string_view>

#include <QWidget>

class QLabel;

// Fenced code in a reply or a result: a card with the language's title, a copy button and the
// code in the monospaced code font, coloured by CodeHighlight, selectable and wrapped to any
// height.
//
// Threads: the main thread only.
namespace tovin {

class CopyButton;
class LinkText;

class CodeBlockView final : public QWidget {
  public:
    CodeBlockView(std::string language, std::string code, QWidget* parent = nullptr);

    // The header's title for a language word (before the interface language's look-up): a known
    // word's name ("py" and "PY" give "Python", "diff" gives "Changes"), else the word with its
    // first character in upper case ("foo" gives "Foo"), else "Code".
    static std::string title(std::string_view language);

    const std::string& language() const { return language_; }
    const std::string& code() const { return code_; }
    CopyButton* copyButton() const { return copy_; }
    LinkText* codeText() const { return text_; }

  private:
    std::string language_;
    std::string code_;
    QLabel* title_;
    CopyButton* copy_;
    LinkText* text_;
};

}  // namespace tovin
