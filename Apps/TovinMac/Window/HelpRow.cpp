#include "TovinMac/Window/HelpRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinMac/Store/PrototypeStore.h"

namespace tovin {
namespace {

QLabel* helpRowLabel(const std::string& text) {
    auto* label = new QLabel(QString::fromStdString(text));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

QPushButton* helpRowButton(const std::string& text, const char* name) {
    auto* button = new QPushButton(QString::fromStdString(text));
    button->setObjectName(name);
    return button;
}

}  // namespace

HelpRow::HelpRow(PrototypeStore& store, const Uuid& task, HelpRequest help, QWidget* parent)
    : QWidget(parent), store_(store), task_(task), help_(std::move(help)) {
    setObjectName("helpRow");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* buttons = new QHBoxLayout;
    if (const auto* login = help_.as<HelpRequest::Login>()) {
        column->addWidget(helpRowLabel(login->title()));
        user_ = new QLineEdit;
        user_->setObjectName("helpUser");
        user_->setPlaceholderText("E-mail or user name");
        password_ = new QLineEdit;
        password_->setObjectName("helpPassword");
        password_->setPlaceholderText("Password");
        password_->setEchoMode(QLineEdit::Password);
        column->addWidget(user_);
        column->addWidget(password_);
        QPushButton* signIn = helpRowButton("Sign in", "helpSignIn");
        connect(signIn, &QPushButton::clicked, this, [this] {
            const std::string user = user_->text().toStdString();
            std::string password = password_->text().toStdString();
            password_->clear();
            store_.signIn(task_, user, password);
            std::fill(password.begin(), password.end(), '\0');
        });
        connect(password_, &QLineEdit::returnPressed, signIn, &QPushButton::click);
        buttons->addWidget(signIn);
    } else if (const auto* needed = help_.as<HelpRequest::ApprovalNeeded>()) {
        const Approval& approval = needed->approval;
        column->addWidget(helpRowLabel(approval.summary));
        for (const std::string& line : approval.details) {
            column->addWidget(helpRowLabel(line));
        }
        QPushButton* approve = helpRowButton("Approve", "helpApprove");
        QPushButton* decline = helpRowButton("Decline", "helpDecline");
        connect(approve, &QPushButton::clicked, this,
                [this, id = approval.id] { store_.approve(task_, false, id); });
        connect(decline, &QPushButton::clicked, this,
                [this, id = approval.id] { store_.decline(task_, id); });
        buttons->addWidget(approve);
        buttons->addWidget(decline);
    } else if (const auto* choice = help_.as<HelpRequest::Choice>()) {
        column->addWidget(helpRowLabel(choice->question));
        for (const std::string& option : choice->options) {
            QPushButton* pick = helpRowButton(option, "helpOption");
            connect(pick, &QPushButton::clicked, this, [this, question = choice->question, option] {
                store_.answer(task_, question, option);
            });
            buttons->addWidget(pick);
        }
    } else if (const auto* connectTo = help_.as<HelpRequest::Connect>()) {
        column->addWidget(helpRowLabel(connectTo->reason));
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
}

}  // namespace tovin
