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
#include "TovinUI/Symbol.h"

namespace tovin {

namespace {

// A caption line with a symbol before it, for the card's warning and its problem.
QWidget* loginNoticeRow(QLabel*& icon, QLabel*& text) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    icon = new QLabel;
    line->addWidget(icon, 0, Qt::AlignTop);
    text = new QLabel;
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    line->addWidget(text, 1);
    return row;
}

}  // namespace

bool LoginCard::canSubmit(const std::string& username, const std::string& password) {
    return !username.empty() && !password.empty();
}

LoginCard::LoginCard(HelpRequest::Login login, OnSubmit onSubmit, OnDecline onDecline,
                     QWidget* parent)
    : HelpCardContainer("key.fill", login.title(), parent),
      onSubmit_(std::move(onSubmit)),
      onDecline_(std::move(onDecline)) {
    QLabel* warningIcon = nullptr;
    if (const auto warning = login.warning()) {
        QWidget* row = loginNoticeRow(warningIcon, warning_);
        warning_->setText(QString::fromStdString(*warning));
        addContent(row);
    }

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

    QLabel* problemIcon = nullptr;
    problemRow_ = loginNoticeRow(problemIcon, problem_);
    problemRow_->setVisible(false);
    addContent(problemRow_);

    auto* buttonRow = new QWidget;
    auto* row = new QHBoxLayout(buttonRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(static_cast<int>(Spacing::s));
    row->addStretch(1);
    decline_ = new QPushButton(QString::fromStdString(loc("Don’t Sign In")));
    makeBordered(decline_);
    row->addWidget(decline_);
    signIn_ = new QPushButton(QString::fromStdString(loc("Sign In")));
    makeProminent(signIn_);
    row->addWidget(signIn_);
    addContent(buttonRow);

    connect(username_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(password_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(signIn_, &QPushButton::clicked, this, [this] { submit(); });
    connect(decline_, &QPushButton::clicked, this, [this] {
        if (onDecline_) {
            onDecline_();
        }
    });
    pressOnReturn(this, signIn_);
    refresh();

    followStyle(this, [this, note, warningIcon, problemIcon] {
        const QFont caption = qFont(Typography::caption());
        note->setFont(caption);
        setTextColor(note, qColor(Palette::secondaryText()));
        username_->setFont(qFont(Typography::body()));
        const auto tint = [&](QLabel* icon, QLabel* text, const QColor& color) {
            text->setFont(caption);
            setTextColor(text, color);
            icon->setPixmap(Symbol::pixmap("exclamationmark.triangle",
                                           QFontMetrics(caption).ascent(), color,
                                           devicePixelRatioF()));
        };
        if (warning_ != nullptr) {
            tint(warningIcon, warning_, qColor(Palette::needsYou()));
        }
        tint(problemIcon, problem_, qColor(Palette::failed()));
    });
}

void LoginCard::showProblem(const std::string& text) {
    problem_->setText(QString::fromStdString(text));
    problemRow_->setVisible(!text.empty());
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
    showProblem({});
    if (onSubmit_) {
        onSubmit_(username, password);
    }
    std::fill(password.begin(), password.end(), '\0');
}

}  // namespace tovin
