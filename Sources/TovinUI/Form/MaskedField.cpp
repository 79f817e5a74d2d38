#include "TovinUI/Form/MaskedField.h"

#include "TovinUI/Style.h"

namespace tovin {

MaskedField::MaskedField(const QString& placeholder, QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    setPlaceholderText(placeholder);
    // Nothing typed here is worth a spelling or completion helper, nor an input method's memory.
    setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    setContextMenuPolicy(Qt::NoContextMenu);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (onReturn_) {
            onReturn_();
        }
    });
    followStyle(this, [this] { setFont(qFont(Typography::body())); });
}

}  // namespace tovin
