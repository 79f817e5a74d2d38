#include "TovinUI/Markdown/CodeBlockView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <array>
#include <utility>

#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinUI/Card.h"
#include "TovinUI/CopyButton.h"
#include "TovinUI/Markdown/CodeHighlight.h"
#include "TovinUI/Markdown/LinkText.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

constexpr double kCodeCardRadius = 8;

struct CodeTitle {
    std::string_view word;
    std::string_view title;
};

constexpr std::array<CodeTitle, 22> kCodeTitles{{
    {"py", "Python"},     {"python", "Python"},
    {"js", "JavaScript"}, {"javascript", "JavaScript"},
    {"ts", "TypeScript"}, {"typescript", "TypeScript"},
    {"sh", "Shell"},      {"bash", "Shell"},
    {"zsh", "Shell"},     {"shell", "Shell"},
    {"swift", "Swift"},   {"json", "JSON"},
    {"html", "HTML"},     {"css", "CSS"},
    {"sql", "SQL"},       {"yaml", "YAML"},
    {"yml", "YAML"},      {"diff", "Changes"},
    {"md", "Markdown"},   {"markdown", "Markdown"},
    {"csv", "CSV"},       {"xml", "XML"},
}};

AdaptiveColor tokenColor(CodeHighlight::TokenColor color) {
    switch (color) {
        case CodeHighlight::TokenColor::keyword:
            return Palette::codeKeyword();
        case CodeHighlight::TokenColor::string:
            return Palette::codeString();
        case CodeHighlight::TokenColor::number:
            return Palette::codeNumber();
        case CodeHighlight::TokenColor::comment:
            return Palette::secondaryText();
        case CodeHighlight::TokenColor::added:
            return Palette::done();
        case CodeHighlight::TokenColor::removed:
            return Palette::failed();
    }
    return Palette::primaryText();
}

}  // namespace

std::string CodeBlockView::title(std::string_view language) {
    const std::string lowered = text::lowercased(language);
    for (const CodeTitle& known : kCodeTitles) {
        if (known.word == lowered) {
            return std::string(known.title);
        }
    }
    if (language.empty()) {
        return "Code";
    }
    return text::uppercased(text::prefix(language, 1)) + text::dropFirst(language, 1);
}

CodeBlockView::CodeBlockView(std::string language, std::string code, QWidget* parent)
    : QWidget(parent), language_(std::move(language)), code_(std::move(code)) {
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(Spacing::m, Spacing::m, Spacing::m, Spacing::m);
    column->setSpacing(Spacing::s);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(QString::fromStdString(loc(title(language_))));
    header->addWidget(title_);
    header->addStretch(1);
    copy_ = new CopyButton([this] { return code_; }, true);
    header->addWidget(copy_);
    column->addLayout(header);

    text_ = new LinkText(LinkText::Options{false, false});
    const std::vector<CodeHighlight::Token> tokens = CodeHighlight::colored(code_, language_);
    text_->setSource([tokens](double baseSize) {
        std::vector<StyledRun> runs;
        runs.reserve(tokens.size());
        for (const CodeHighlight::Token& token : tokens) {
            RunStyle style;
            style.size = baseSize;
            style.monospaced = true;
            if (token.color) {
                style.color = tokenColor(*token.color);
            }
            // Neighbours of one colour are drawn as one run.
            if (!runs.empty() && runs.back().style == style) {
                runs.back().text += token.text;
            } else {
                runs.push_back(StyledRun{token.text, style});
            }
        }
        return runs;
    });
    // Code never breaks inside a word unless a word is wider than the card.
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    column->addWidget(text_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card(inner, kCodeCardRadius));

    setAccessibleName(QString::fromStdString(loc(title(language_))));
    followStyle(this, [this] {
        title_->setFont(qFont(Typography::caption()));
        setTextColor(title_, qColor(Palette::secondaryText()));
        text_->setFont(qFont(Typography::code()));
    });
}

}  // namespace tovin
