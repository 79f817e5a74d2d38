#include "TovinApp/Settings/PageHeader.h"

#include <QLabel>
#include <QVBoxLayout>

#include "TovinCore/Localization/BrowserWords.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Style.h"

namespace tovin {

PageHeader::PageHeader(const std::string& title, const std::string& message, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    title_ = new QLabel(this);
    message_ = new QLabel(this);
    for (QLabel* label : {title_, message_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(label);
    }
    set(title, message);
    followStyle(this, [this] {
        FontToken large = Typography::scaled(TextStyle::largeTitle);
        large.weight = FontToken::Weight::semibold;
        title_->setFont(qFont(large));
        setTextColor(title_, qColor(Palette::primaryText()));
        message_->setFont(qFont(Typography::body()));
        setTextColor(message_, qColor(Palette::secondaryText()));
    });
}

void PageHeader::set(const std::string& title, const std::string& message) {
    title_->setText(QString::fromStdString(loc(title)));
    message_->setText(QString::fromStdString(BrowserWords::named(loc(message))));
}

}  // namespace tovin
