#include "TovinUI/Results/MarkdownPreview.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <limits>

#include "TovinPlatform/Text/Utf8.h"
#include "TovinUI/Markdown/LinkText.h"
#include "TovinUI/Results/BackgroundLoad.h"
#include "TovinUI/Results/OpenInMenu.h"
#include "TovinUI/Results/PreviewFiles.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

// Tabs and the Unicode space separators, trimmed from both ends of a Markdown line; line breaks
// and carriage returns stay.
bool isLineBlank(char32_t c) {
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

std::string trimmedLine(std::string_view text) {
    const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QList<uint> points = line.toUcs4();
    qsizetype first = 0;
    qsizetype last = points.size();
    while (first < last && isLineBlank(points[first])) {
        ++first;
    }
    while (last > first && isLineBlank(points[last - 1])) {
        --last;
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + first,
                             last - first)
        .toStdString();
}

QWidget* headingLine(const std::string& text, const FontToken& font, QWidget* parent) {
    LinkText* view = markdownText(text, parent);
    view->setFont(qFont(font));
    return view;
}

}  // namespace

MarkdownPreview::Line MarkdownPreview::line(std::string_view text) {
    const std::string t = trimmedLine(text);
    const auto startsWith = [&t](std::string_view prefix) { return t.rfind(prefix, 0) == 0; };
    if (startsWith("### ")) {
        return {Line::Kind::headline, t.substr(4)};
    }
    if (startsWith("## ")) {
        return {Line::Kind::title, t.substr(3)};
    }
    if (startsWith("# ")) {
        return {Line::Kind::heading, t.substr(2)};
    }
    if (startsWith("- ") || startsWith("* ")) {
        return {Line::Kind::bullet, t.substr(2)};
    }
    if (t.empty()) {
        return {Line::Kind::gap, {}};
    }
    return {Line::Kind::plain, std::string(text)};
}

QWidget* MarkdownPreview::render(std::string_view text, QWidget* parent) {
    const Line shown = line(text);
    switch (shown.kind) {
        case Line::Kind::headline:
            return headingLine(shown.text, Typography::headline(), parent);
        case Line::Kind::title:
            return headingLine(shown.text, Typography::title(), parent);
        case Line::Kind::heading:
            return headingLine(shown.text, Typography::heading(), parent);
        case Line::Kind::bullet: {
            auto* row = new QWidget(parent);
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(8);
            auto* bullet = new QLabel(QStringLiteral("\u2022"), row);
            layout->addWidget(bullet, 0, Qt::AlignTop);
            layout->addWidget(markdownText(shown.text, row), 1);
            return row;
        }
        case Line::Kind::gap: {
            auto* gap = new QWidget(parent);
            gap->setFixedHeight(4);
            return gap;
        }
        case Line::Kind::plain:
            break;
    }
    return markdownText(shown.text, parent);
}

std::vector<std::string> MarkdownPreview::lines(std::string_view text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', start)) {
        result.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
    result.emplace_back(text.substr(start));
    return result;
}

std::string MarkdownPreview::read(const Url& url) {
    std::optional<std::string> text =
        previewfiles::head(url.filePath(), std::numeric_limits<std::size_t>::max());
    if (!text || !text::isValidUtf8(*text)) {
        return {};
    }
    return std::move(*text);
}

MarkdownPreview::MarkdownPreview(const Url& url, QWidget* parent) : QDialog(parent), url_(url) {
    setWindowTitle(QString::fromStdString(url.lastPathComponent()));
    setMinimumSize(560, 480);
    resize(680, 640);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 16, 16, 16);
    auto* icon = new QLabel(header);
    auto* name = new QLabel(QString::fromStdString(url.lastPathComponent()), header);
    followStyle(header, [icon, name] {
        const QFont font = qFont(Typography::headline());
        name->setFont(font);
        const int size = QFontMetrics(font).height();
        icon->setPixmap(Symbol::pixmap("doc.richtext", size,
                                       name->palette().color(QPalette::WindowText),
                                       icon->devicePixelRatioF()));
    });
    headerLayout->addWidget(icon);
    headerLayout->addWidget(name);
    headerLayout->addStretch(1);
    headerLayout->addWidget(new OpenInMenu(url, {}, header));
    done_ = new QPushButton(QStringLiteral("Done"), header);
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    headerLayout->addWidget(done_);
    layout->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    layout->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(scroll);
    lines_ = new QVBoxLayout(body);
    lines_->setContentsMargins(24, 24, 24, 24);
    lines_->setSpacing(8);
    lines_->addStretch(1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    const Url file = url;
    loadInBackground(
        this, [file] { return read(file); }, [this](std::string text) { showText(text); });
}

void MarkdownPreview::showText(const std::string& text) {
    shown_ = lines(text);
    QWidget* body = lines_->parentWidget();
    int index = 0;
    for (const std::string& each : shown_) {
        lines_->insertWidget(index++, render(each, body));
    }
    loaded_ = true;
}

MarkdownPreview* MarkdownPreview::present(const Url& url, QWidget* parent) {
    auto* sheet = new MarkdownPreview(url, parent != nullptr ? parent->window() : nullptr);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
    return sheet;
}

}  // namespace tovin
