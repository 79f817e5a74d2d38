#include "TovinUI/ComputerParts/ComputerStateBadge.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

class BadgeDot final : public QWidget {
  public:
    BadgeDot(AdaptiveColor tint, QWidget* parent) : QWidget(parent), tint_(tint) {
        setFixedSize(7, 7);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(tint_));
        painter.drawEllipse(QRectF(rect()));
    }

  private:
    AdaptiveColor tint_;
};

}  // namespace

ComputerStateBadge::ComputerStateBadge(const std::string& text, AdaptiveColor tint, QWidget* parent)
    : QWidget(parent) {
    installAccessibleElements();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* dot = new BadgeDot(tint, this);
    row->addWidget(dot, 0, Qt::AlignVCenter);
    text_ = new QLabel(QString::fromStdString(loc(text)), this);
    text_->setTextFormat(Qt::PlainText);
    row->addWidget(text_);
    setAccessibleName(text_->text());
    followStyle(this, [this, dot] {
        text_->setFont(qFont(Typography::status()));
        setTextColor(text_, qColor(Palette::secondaryText()));
        dot->update();
    });
}

}  // namespace tovin
