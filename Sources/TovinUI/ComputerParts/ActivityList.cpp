#include "TovinUI/ComputerParts/ActivityList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Accessible.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"

namespace tovin {
namespace {

constexpr int kActivitySymbolWidth = 16;

// One entry: time, symbol and text, read as "<time>, <text>".
class ActivityEntryView final : public QWidget, public AccessibleElement {
  public:
    ActivityEntryView(const ActivityRow& entry, const text::DateText& dates, QWidget* parent)
        : QWidget(parent) {
        installAccessibleElements();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(static_cast<int>(Spacing::s));
        auto* time = new QLabel(QString::fromStdString(dates.shortTime(entry.date)), this);
        time->setTextFormat(Qt::PlainText);
        auto* symbol = new QLabel(this);
        symbol->setFixedWidth(kActivitySymbolWidth);
        symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        auto* text = new QLabel(QString::fromStdString(loc(entry.text)), this);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->addWidget(time, 0, Qt::AlignTop);
        row->addWidget(symbol, 0, Qt::AlignTop);
        row->addWidget(text, 1, Qt::AlignTop);
        setAccessibleName(time->text() + QStringLiteral(", ") + text->text());
        const std::string symbolName = entry.symbol;
        followStyle(this, [this, time, symbol, text, symbolName] {
            const QFont output = qFont(Typography::output());
            const QFont status = qFont(Typography::status());
            time->setFont(output);
            text->setFont(status);
            const QColor secondary = qColor(Palette::secondaryText());
            setTextColor(time, secondary);
            setTextColor(text, qColor(Palette::primaryText()));
            const QFontMetrics line(status);
            const int side = line.ascent();
            symbol->setPixmap(Symbol::pixmap(symbolName, side, secondary, devicePixelRatioF()));
            // The time and the symbol sit on the first line of the text: the time's baseline on
            // the text's, the symbol centred in the line.
            time->setContentsMargins(0, std::max(0, line.ascent() - QFontMetrics(output).ascent()),
                                     0, 0);
            symbol->setContentsMargins(0, std::max(0, (line.height() - side) / 2), 0, 0);
        });
    }
};

}  // namespace

ActivityList::ActivityList(std::vector<ActivityRow> entries, QWidget* parent, text::DateText dates)
    : QWidget(parent), entries_(std::move(entries)), dates_(std::move(dates)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(Spacing::s));
    rebuild();
}

void ActivityList::setEntries(std::vector<ActivityRow> entries) {
    if (entries == entries_) {
        return;
    }
    entries_ = std::move(entries);
    rebuild();
}

void ActivityList::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (entries_.empty()) {
        auto* hint = new QLabel(
            QString::fromStdString(loc("What Tovin does on its computer shows here, with times.")),
            this);
        hint->setTextFormat(Qt::PlainText);
        hint->setWordWrap(true);
        followStyle(hint, [hint] {
            hint->setFont(qFont(Typography::status()));
            setTextColor(hint, qColor(Palette::secondaryText()));
        });
        column->addWidget(hint);
        return;
    }
    for (const ActivityRow& entry : entries_) {
        column->addWidget(new ActivityEntryView(entry, dates_, this));
    }
}

}  // namespace tovin
