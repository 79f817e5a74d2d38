#include "TovinUI/Form/PopUp.h"

#include "TovinUI/Style.h"

namespace tovin {

PopUp::PopUp(const std::vector<QString>& labels, QWidget* parent) : QComboBox(parent) {
    for (const QString& label : labels) {
        addItem(label);
    }
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (onPick_) {
            onPick_(index);
        }
    });
    followStyle(this, [this] { setFont(qFont(Typography::body())); });
}

void PopUp::setCurrent(int index) {
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
}

void PopUp::pick(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    setCurrentIndex(index);
    emit activated(index);
}

}  // namespace tovin
