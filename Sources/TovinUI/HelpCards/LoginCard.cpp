#include "TovinUI/HelpCards/LoginCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Style.h"

namespace tovin {

bool LoginCard::canSubmit(const std::string& username, const std::string& password) {
    return !username.empty() && !password.empty();
}

LoginCard::LoginCard(HelpRequest::Login login, OnSubmit onSubmit, QWidget* parent)
    : HelpCardContainer("key.fill", login.title(), parent), onSubmit_(std::move(onSubmit)) {
    auto* note = new QLabel(QString::fromStdString(
        loc("Typed straight into Tovin’s own browser. Tovin never sees or keeps it.")));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    addContent(note);

    auto* form = new QWidget;
    auto* fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(static_cast<int>(Spacing::s));
    const QString userText = QString::fromStdString(loc("Email or username"));
    username_ = new QLineEdit;
    username_->setPlaceholderText(userText);
    username_->setAccessibleName(userText);
    username_->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                                   Qt::ImhPreferLatin);
    fields->addWidget(username_);
    const QString passwordText = QString::fromStdString(loc("Password"));
    password_ = new MaskedField(passwordText);
    password_->setAccessibleName(passwordText);
    fields->addWidget(password_);
    addContent(form);

    auto* buttonRow = new QWidget;
    auto* row = new QHBoxLayout(buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    signIn_ = new QPushButton(QString::fromStdString(loc("Sign In")));
    makeProminent(signIn_);
    row->addWidget(signIn_);
    addContent(buttonRow);

    connect(username_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(password_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(signIn_, &QPushButton::clicked, this, [this] { submit(); });
    pressOnReturn(this, signIn_);
    refresh();

    followStyle(this, [this, note] {
        note->setFont(qFont(Typography::caption()));
        setTextColor(note, qColor(Palette::secondaryText()));
        username_->setFont(qFont(Typography::body()));
    });
}

void LoginCard::refresh() {
    signIn_->setEnabled(!username_->text().isEmpty() && !password_->text().isEmpty());
}

void LoginCard::submit() {
    std::string username = username_->text().toStdString();
    std::string password = password_->text().toStdString();
    if (!canSubmit(username, password)) {
        return;
    }
    // Out of the field before the host runs, so nothing it does can read it back from here.
    password_->clear();
    if (onSubmit_) {
        onSubmit_(username, password);
    }
    std::fill(password.begin(), password.end(), '\0');
}

}  // namespace tovin
