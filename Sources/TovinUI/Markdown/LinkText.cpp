#include "TovinUI/Markdown/LinkText.h"

#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cmath>

#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Markdown/MarkdownCache.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

constexpr double kCodeScale = 0.92;

RunStyle fontOfRun(const InlineRun& run, double baseSize) {
    RunStyle style;
    style.size = run.code ? kCodeScale * baseSize : baseSize;
    style.monospaced = run.code;
    style.bold = run.strong;
    style.italic = run.emphasis;
    style.strike = run.strike;
    return style;
}

QTextCharFormat charFormat(const RunStyle& style, const QFont& base, bool ownsColors) {
    QFont font = style.monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : base;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.size))));
    if (style.monospaced) {
        font.setWeight(QFont::Normal);
    }
    if (style.bold) {
        font.setWeight(QFont::Bold);
    }
    font.setItalic(style.italic);
    font.setStrikeOut(style.strike);
    QTextCharFormat format;
    format.setFont(font);
    if (style.color) {
        QColor color = qColor(*style.color);
        color.setAlphaF(color.alphaF() * static_cast<float>(style.opacity));
        format.setForeground(color);
    }
    if (style.link) {
        format.setAnchor(true);
        format.setAnchorHref(QString::fromStdString(*style.link));
        // The platform's look of a link, over the run's own colour (the link view gives every
        // run the main text colour, as a text view's standard link attributes override).
        if (ownsColors || !style.color) {
            format.setForeground(qColor(Palette::accent()));
        }
        format.setFontUnderline(ownsColors);
    }
    return format;
}

}  // namespace

LinkText::LinkText(Options options, QWidget* parent) : QTextBrowser(parent), options_(options) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse |
                            Qt::LinksAccessibleByKeyboard);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(this, &QTextBrowser::anchorClicked, this,
            [](const QUrl& url) { ExternalOpen::url(url.toString().toStdString()); });
    // The text size (the link view's font) and the appearance (colours are resolved as runs
    // are drawn) change what is drawn; a refresh that changes nothing does nothing.
    followStyle(this, [this] { refresh(); });
}

FontToken LinkText::linkFont(double scale) {
    return Typography::message(scale);
}

std::vector<StyledRun> LinkText::attributed(const InlineText& runs, double baseSize) {
    std::vector<StyledRun> styled;
    styled.reserve(runs.size());
    for (const InlineRun& run : runs) {
        RunStyle style = fontOfRun(run, baseSize);
        style.color = Palette::primaryText();
        style.link = run.link;
        styled.push_back(StyledRun{run.text, std::move(style)});
    }
    return styled;
}

std::vector<StyledRun> LinkText::plain(const InlineText& runs, double baseSize,
                                       bool clickableLinks) {
    std::vector<StyledRun> styled;
    styled.reserve(runs.size());
    for (const InlineRun& run : runs) {
        RunStyle style = fontOfRun(run, baseSize);
        if (run.fade) {
            style.color = Palette::primaryText();
            style.opacity = *run.fade;
        } else if (run.link) {
            style.color = Palette::accent();
        }
        if (clickableLinks) {
            style.link = run.link;
        }
        styled.push_back(StyledRun{run.text, std::move(style)});
    }
    return styled;
}

void LinkText::setOptions(Options options) {
    if (options.ownFont == options_.ownFont && options.clickableLinks == options_.clickableLinks) {
        return;
    }
    options_ = options;
    refresh();
}

void LinkText::setRuns(InlineText runs) {
    runs_ = std::move(runs);
    source_ = nullptr;
    refresh();
}

void LinkText::setSource(Source source) {
    runs_.clear();
    source_ = std::move(source);
    refresh();
}

QFont LinkText::baseFont() const {
    return options_.ownFont ? qFont(linkFont(TextSize::shared().scale())) : QTextBrowser::font();
}

void LinkText::refresh() {
    const QFont base = baseFont();
    // Sizes are in device-independent pixels, as the tokens give them; an inherited font may
    // have been set in points.
    const double baseSize = base.pixelSize() > 0 ? base.pixelSize() : QFontInfo(base).pixelSize();
    std::vector<StyledRun> styled = source_ ? source_(baseSize)
                                    : options_.ownFont
                                        ? attributed(runs_, baseSize)
                                        : plain(runs_, baseSize, options_.clickableLinks);
    // Colours are resolved when drawn into the document: the appearance is part of the key.
    const QString fontKey = base.key() + (appearanceInForce().dark ? QStringLiteral("/dark")
                                                                   : QStringLiteral("/light"));
    if (styled == shown_ && fontKey == shownFontKey_) {
        return;
    }
    refreshing_ = true;
    shown_ = std::move(styled);
    shownFontKey_ = fontKey;
    QTextDocument* doc = document();
    doc->setDefaultFont(base);
    doc->clear();
    QTextCursor cursor(doc);
    for (const StyledRun& run : shown_) {
        cursor.insertText(QString::fromStdString(run.text),
                          charFormat(run.style, base, options_.ownFont));
    }
    measure_.reset();
    measured_.fill(Measured{});
    natural_ = -1;
    refreshing_ = false;
    updateGeometry();
}

void LinkText::changeEvent(QEvent* event) {
    QTextBrowser::changeEvent(event);
    if (event->type() == QEvent::FontChange && !options_.ownFont && !refreshing_) {
        refresh();
    }
}

int LinkText::heightForWidth(int width) const {
    for (const Measured& each : measured_) {
        if (each.width == width) {
            return each.height;
        }
    }
    if (!measure_) {
        measure_.reset(document()->clone());
    }
    measure_->setTextWidth(std::max(1, width));
    Measured& slot = measured_[nextMeasured_];
    nextMeasured_ = (nextMeasured_ + 1) % measured_.size();
    slot = Measured{width, static_cast<int>(std::ceil(measure_->size().height()))};
    return slot.height;
}

int LinkText::naturalWidth() const {
    if (natural_ < 0) {
        if (!measure_) {
            measure_.reset(document()->clone());
        }
        measure_->setTextWidth(-1);
        natural_ = static_cast<int>(std::ceil(measure_->idealWidth()));
    }
    return natural_;
}

QSize LinkText::sizeHint() const {
    const int width = options_.ownFont ? static_cast<int>(defaultWidth)
                                       : std::min(naturalWidth(), static_cast<int>(defaultWidth));
    return QSize(width, heightForWidth(width));
}

QSize LinkText::minimumSizeHint() const {
    const int width = std::min(naturalWidth(), 40);
    return QSize(width, heightForWidth(this->width() > 0 ? this->width() : sizeHint().width()));
}

LinkText* markdownText(std::string_view text, QWidget* parent) {
    auto* view = new LinkText(LinkText::Options{}, parent);
    view->setRuns(*MarkdownCache::inlines(text, true));
    return view;
}

}  // namespace tovin
