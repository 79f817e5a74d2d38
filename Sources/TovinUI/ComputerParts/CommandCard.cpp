#include "TovinUI/ComputerParts/CommandCard.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "TovinUI/Card.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

// A UTF-8 character takes at most this many bytes.
constexpr std::size_t kUtf8MaxBytes = 4;

QTextOption commandTextOption() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// `line` shortened from its end until it and "…" fit in `width`.
QString withEllipsis(QString line, const QFontMetrics& metrics, int width) {
    const QString ellipsis = QStringLiteral("\u2026");
    while (!line.isEmpty() && metrics.horizontalAdvance(line + ellipsis) > width) {
        line.chop(line.size() >= 2 && line.back().isLowSurrogate() ? 2 : 1);
    }
    return line + ellipsis;
}

}  // namespace

CommandCard::Prefix CommandCard::boundedPrefix(std::string_view output, int columns) {
    // Twelve wrapped lines hold at most this many characters of one line; one more tells that
    // the line goes on.
    const std::size_t lineCap =
        (static_cast<std::size_t>(maxOutputLines) * static_cast<std::size_t>(std::max(columns, 1)) +
         1) *
        kUtf8MaxBytes;
    Prefix prefix;
    std::string kept;
    std::size_t at = 0;
    int lines = 0;
    while (at < output.size() && lines < maxOutputLines) {
        const std::size_t newline = output.find('\n', at);
        const std::size_t end = newline == std::string_view::npos ? output.size() : newline;
        std::size_t length = end - at;
        if (lines > 0) {
            kept += '\n';
        }
        if (length > lineCap) {
            length = lineCap;
            // Not inside a character.
            while (length > 0 && (static_cast<unsigned char>(output[at + length]) & 0xC0) == 0x80) {
                --length;
            }
            kept.append(output.substr(at, length));
            prefix.more = true;
            prefix.text = QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size()));
            return prefix;
        }
        kept.append(output.substr(at, length));
        ++lines;
        at = newline == std::string_view::npos ? output.size() : newline + 1;
    }
    prefix.more = at < output.size();
    prefix.text = QString::fromUtf8(kept.data(), static_cast<qsizetype>(kept.size()));
    return prefix;
}

QString CommandCard::shownOutput(std::string_view output, const QFont& font, int width) {
    width = std::max(width, 1);
    const QFontMetrics metrics(font);
    const int narrowest = std::max(
        1, std::min(metrics.averageCharWidth(), metrics.horizontalAdvance(QLatin1Char('i'))));
    const Prefix prefix = boundedPrefix(output, width / narrowest + 1);
    const QStringList lines = prefix.text.split(QLatin1Char('\n'));
    QString shown;
    int visual = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        QTextLayout layout(line, font);
        layout.setTextOption(commandTextOption());
        layout.beginLayout();
        std::vector<std::pair<int, int>> spans;
        for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
            piece.setLineWidth(width);
            spans.emplace_back(piece.textStart(), piece.textLength());
        }
        layout.endLayout();
        if (spans.empty()) {
            spans.emplace_back(0, 0);
        }
        for (std::size_t j = 0; j < spans.size(); ++j) {
            if (++visual < maxOutputLines) {
                continue;
            }
            const bool last = j + 1 == spans.size() && i + 1 == lines.size() && !prefix.more;
            if (last) {
                break;
            }
            const auto [start, length] = spans[j];
            shown += line.left(start);
            shown += withEllipsis(line.mid(start, length), metrics, width);
            return shown;
        }
        shown += line;
        if (i + 1 < lines.size()) {
            shown += QLatin1Char('\n');
        }
    }
    return shown;
}

CommandText::CommandText(TextFor textFor, QWidget* parent)
    : QTextEdit(parent), textFor_(std::move(textFor)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setAcceptRichText(false);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    refresh();
}

int CommandText::heightForWidth(int width) const {
    QTextDocument measure;
    measure.setDocumentMargin(0);
    measure.setDefaultFont(font());
    measure.setDefaultTextOption(commandTextOption());
    measure.setPlainText(textFor_(font(), width));
    measure.setTextWidth(width);
    return static_cast<int>(std::ceil(measure.size().height()));
}

QSize CommandText::sizeHint() const {
    constexpr int guess = 320;
    return QSize(guess, heightForWidth(guess));
}

QSize CommandText::minimumSizeHint() const {
    return QSize(0, QFontMetrics(font()).height());
}

void CommandText::refresh() {
    const QString shown = textFor_(font(), viewport()->width());
    if (shown != toPlainText()) {
        setPlainText(shown);
        updateGeometry();
    }
}

void CommandText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    refresh();
}

void CommandText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        refresh();
        updateGeometry();
    }
}

void CommandText::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

CommandCard::CommandCard(std::string command, std::string output, bool failed, QWidget* parent)
    : QWidget(parent), command_(std::move(command)), output_(std::move(output)), failed_(failed) {
    installAccessibleElements();
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(static_cast<int>(Spacing::half));
    // Never looked up: a command is what was run.
    const QString commandLine = QStringLiteral("$ ") + QString::fromStdString(command_);
    commandView_ = new CommandText([commandLine](const QFont&, int) { return commandLine; }, inner);
    column->addWidget(commandView_);
    if (!output_.empty()) {
        outputView_ = new CommandText(
            [this](const QFont& font, int width) { return shownOutput(output_, font, width); },
            inner);
        column->addWidget(outputView_);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card(inner, Radius::control));
    followStyle(this, [this] {
        const QFont font = qFont(Typography::output());
        commandView_->setFont(font);
        setTextColor(commandView_, qColor(failed_ ? Palette::failed() : Palette::primaryText()));
        if (outputView_ != nullptr) {
            outputView_->setFont(font);
            setTextColor(outputView_, qColor(Palette::secondaryText()));
        }
    });
}

QString CommandCard::accessibleLabel() const {
    if (outputView_ == nullptr) {
        return commandView_->text();
    }
    return commandView_->text() + QStringLiteral(", ") + outputView_->text();
}

}  // namespace tovin
