#include "TovinUI/ContextBreakdown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinUI/Accessible.h"
#include "TovinUI/ContextRing.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

QString breakdownText(const std::string& text) {
    return QString::fromStdString(text);
}

QLabel* breakdownLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(breakdownText(text), parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The stacked bar; read by no assistive technology (the rows say the same).
class BreakdownBar final : public QWidget {
  public:
    BreakdownBar(const ContextUsage& usage, QWidget* parent) : QWidget(parent), usage_(usage) {
        setFixedHeight(static_cast<int>(ContextBreakdown::barHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bar(rect());
        QPainterPath capsule;
        capsule.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
        painter.setClipPath(capsule);
        painter.fillRect(bar, qColor(Palette::quietFill()));
        for (const ContextBreakdown::Segment& segment :
             ContextBreakdown::segments(usage_, bar.width())) {
            painter.fillRect(QRectF(segment.x, 0, segment.width, bar.height()),
                             qColor(ContextBreakdown::color(segment.part)));
        }
    }

  private:
    ContextUsage usage_;
};

// A swatch, a label and a count, read as one element.
class BreakdownRow final : public QWidget, public AccessibleElement {
  public:
    BreakdownRow(const ContextUsage& usage, ContextUsage::Part part, QWidget* parent)
        : QWidget(parent) {
        installAccessibleElements();
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(static_cast<int>(Spacing::s));
        auto* swatch = new QLabel(this);
        swatch->setFixedSize(10, 10);
        QLabel* name = breakdownLabel(ContextBreakdown::label(part), this);
        QLabel* count = breakdownLabel(ContextBreakdown::countText(usage, part), this);
        row->addWidget(swatch);
        row->addWidget(name);
        row->addStretch(1);
        row->addWidget(count);
        setAccessibleName(name->text() + QStringLiteral(", ") + count->text());
        followStyle(this, [this, swatch, name, count, part] {
            const QFont font = qFont(Typography::status());
            name->setFont(font);
            count->setFont(font);
            setTextColor(count, qColor(Palette::secondaryText()));
            QPixmap chip(QSize(10, 10) * devicePixelRatioF());
            chip.setDevicePixelRatio(devicePixelRatioF());
            chip.fill(Qt::transparent);
            QPainter painter(&chip);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(qColor(ContextBreakdown::color(part)));
            painter.drawRoundedRect(QRectF(0, 0, 10, 10), 3, 3);
            painter.end();
            swatch->setPixmap(chip);
        });
    }
};

}  // namespace

std::string ContextBreakdown::label(ContextUsage::Part part) {
    switch (part) {
        case ContextUsage::Part::instructions:
            return loc("Instructions");
        case ContextUsage::Part::skills:
            return loc("Skills");
        case ContextUsage::Part::tools:
            return loc("Tovin\u2019s tools");
        case ContextUsage::Part::apps:
            return loc("Connected apps");
        case ContextUsage::Part::memory:
            return loc("What Tovin remembers");
        case ContextUsage::Part::conversation:
            return loc("This conversation");
    }
    return loc("This conversation");
}

AdaptiveColor ContextBreakdown::color(ContextUsage::Part part) {
    const auto colors = Palette::chart();
    return colors[static_cast<std::size_t>(part) % colors.size()];
}

std::string ContextBreakdown::total(const ContextUsage& usage) {
    if (!usage.limit) {
        return ContextUsage::tokens(usage.used());
    }
    return "~" + formatText(loc("%@ of %@"), {ContextUsage::short_(usage.used()),
                                              ContextUsage::tokens(*usage.limit)});
}

std::optional<std::string> ContextBreakdown::percentText(const ContextUsage& usage) {
    if (!usage.limit) {
        return std::nullopt;
    }
    return formatText(loc("%@ full"), {ContextRing::percent(ContextRing::fraction(usage))});
}

std::string ContextBreakdown::countText(const ContextUsage& usage, ContextUsage::Part part) {
    return ContextUsage::tokens(usage[part]);
}

std::vector<ContextBreakdown::Segment> ContextBreakdown::segments(const ContextUsage& usage,
                                                                  double barWidth) {
    const double total =
        static_cast<double>(std::max<std::int64_t>(usage.limit.value_or(usage.used()), 1));
    std::vector<Segment> pieces;
    double x = 0;
    for (const ContextUsage::Part part : ContextUsage::allParts) {
        const std::int64_t count = usage[part];
        if (count <= 0) {
            continue;
        }
        if (!pieces.empty()) {
            x += 1;
        }
        const double width = std::max(barWidth * static_cast<double>(count) / total, 2.0);
        pieces.push_back(Segment{part, x, width});
        x += width;
    }
    return pieces;
}

ContextBreakdown::ContextBreakdown(const ContextUsage& usage, QWidget* parent)
    : QWidget(parent), usage_(usage) {
    setFixedWidth(static_cast<int>(width));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(static_cast<int>(Spacing::m));
    rebuild();
}

void ContextBreakdown::setUsage(const ContextUsage& usage) {
    if (usage == usage_) {
        return;
    }
    usage_ = usage;
    rebuild();
}

void ContextBreakdown::rebuild() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    auto* content = new QWidget(this);
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(static_cast<int>(Spacing::m));

    QLabel* heading = breakdownLabel(loc("Conversation length"), content);
    box->addWidget(heading);

    auto* figures = new QHBoxLayout;
    QLabel* percent = nullptr;
    if (const auto text = percentText(usage_)) {
        percent = breakdownLabel(*text, content);
        figures->addWidget(percent);
    }
    figures->addStretch(1);
    QLabel* totalText = breakdownLabel(total(usage_), content);
    figures->addWidget(totalText);
    box->addLayout(figures);

    box->addWidget(new BreakdownBar(usage_, content));

    auto* rows = new QVBoxLayout;
    rows->setSpacing(static_cast<int>(Spacing::s));
    for (const ContextUsage::Part part : ContextUsage::allParts) {
        rows->addWidget(new BreakdownRow(usage_, part, content));
    }
    box->addLayout(rows);

    QLabel* explanation = breakdownLabel(
        loc("Tovin sends only what the task needs: a connected app\u2019s tools when you name the "
            "app, and older steps shortened as it fills up."),
        content);
    explanation->setWordWrap(true);
    box->addWidget(explanation);
    column->addWidget(content);

    followStyle(content, [heading, percent, totalText, explanation] {
        heading->setFont(qFont(Typography::headline()));
        const QFont status = qFont(Typography::status());
        if (percent != nullptr) {
            percent->setFont(status);
        }
        totalText->setFont(status);
        setTextColor(totalText, qColor(Palette::secondaryText()));
        explanation->setFont(qFont(Typography::caption()));
        setTextColor(explanation, qColor(Palette::secondaryText()));
    });
}

}  // namespace tovin
