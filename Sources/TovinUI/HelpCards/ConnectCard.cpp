#include "TovinUI/HelpCards/ConnectCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Form/MaskedField.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/ViewTime.h"

namespace tovin {
namespace {

std::string filledWithApp(std::string_view key, std::string_view app) {
    return formatText(loc(key), {app});
}

void wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

}  // namespace

ConnectCard::Primary ConnectCard::primary(const Way& way, std::string_view app) {
    switch (way.kind) {
        case Way::Kind::key:
            return {loc("Connect"), Primary::Does::runKey};
        case Way::Kind::signIn:
            return {filledWithApp("Sign In with %@", app), Primary::Does::runSignIn};
        case Way::Kind::allow:
            return {loc("Connect"), Primary::Does::runSignIn};
        case Way::Kind::unavailable:
            return {loc("Open Plugins"), Primary::Does::openPlugins};
    }
    return {};
}

bool ConnectCard::primaryDisabled(const Way& way, std::string_view key, bool working) {
    switch (way.kind) {
        case Way::Kind::key:
            return working || text::trimWhitespaceAndNewlines(key).empty();
        case Way::Kind::signIn:
        case Way::Kind::allow:
            return working;
        case Way::Kind::unavailable:
            return false;
    }
    return false;
}

std::string ConnectCard::title(std::string_view app) {
    return filledWithApp("Connect %@", app);
}

std::string ConnectCard::explanation(const Way& way, std::string_view app) {
    switch (way.kind) {
        case Way::Kind::key:
            return loc("Saved in your keyring. Tovin never sees or shows it.");
        case Way::Kind::signIn:
            return filledWithApp(
                "You sign in on %@’s own page. Tovin keeps the access in your keyring, never in "
                "the chat.",
                app);
        case Way::Kind::allow:
            return loc("Tovin connects to it on this computer.");
        case Way::Kind::unavailable:
            return filledWithApp("%@ isn’t in Tovin’s list of apps yet. You can add it in Plugins.",
                                 app);
    }
    return {};
}

std::string ConnectCard::workingText(const Way& way) {
    return loc(way.kind == Way::Kind::signIn ? "Waiting for the sign-in page" : "Connecting");
}

// --- State

ConnectCard::State::State(Way way, SignInOperation onSignIn, KeyOperation onKey, Action onPlugins,
                          std::shared_ptr<MainExecutor> main)
    : way_(std::move(way)),
      onSignIn_(std::move(onSignIn)),
      onKey_(std::move(onKey)),
      onPlugins_(std::move(onPlugins)),
      main_(std::move(main)),
      alive_(std::make_shared<State*>(this)) {}

void ConnectCard::State::notify() const {
    if (changed_) {
        changed_();
    }
}

void ConnectCard::State::setKey(std::string key) {
    if (key == key_) {
        return;
    }
    wipe(key_);
    key_ = std::move(key);
    notify();
}

void ConnectCard::State::pressPrimary() {
    if (!primaryEnabled()) {
        return;
    }
    switch (way_.kind) {
        case Way::Kind::key: {
            std::string trimmed = text::trimWhitespaceAndNewlines(key_);
            wipe(key_);
            notify();
            KeyOperation onKey = onKey_;
            run([&onKey, &trimmed](Completion done) {
                if (onKey) {
                    onKey(trimmed, std::move(done));
                } else {
                    done(std::nullopt);
                }
            });
            wipe(trimmed);
            return;
        }
        case Way::Kind::signIn:
        case Way::Kind::allow:
            run(onSignIn_);
            return;
        case Way::Kind::unavailable:
            if (onPlugins_) {
                onPlugins_();
            }
            return;
    }
}

void ConnectCard::State::run(const SignInOperation& operation) {
    working_ = true;
    problem_.reset();
    notify();
    if (!operation) {
        finish(std::nullopt);
        return;
    }
    auto once = std::make_shared<std::atomic<bool>>(false);
    Completion done = [weak = std::weak_ptr<State*>(alive_), main = main_, once](Problem problem) {
        if (once->exchange(true)) {
            return;
        }
        auto deliver = [weak, problem = std::move(problem)]() mutable {
            if (const std::shared_ptr<State*> alive = weak.lock()) {
                (*alive)->finish(std::move(problem));
            }
        };
        if (MainExecutor* executor = main ? main.get() : viewExecutor()) {
            executor->post(std::move(deliver));
        } else {
            deliver();
        }
    };
    operation(std::move(done));
}

void ConnectCard::State::finish(Problem problem) {
    problem_ = std::move(problem);
    working_ = false;
    notify();
}

// --- The view

ConnectCard::ConnectCard(std::string app, std::string reason, Way way, SignInOperation onSignIn,
                         KeyOperation onKey, Action onPlugins, Action onNotNow,
                         std::shared_ptr<MainExecutor> main, QWidget* parent)
    : HelpCardContainer("link", title(app), parent),
      state_(std::make_unique<State>(way, std::move(onSignIn), std::move(onKey),
                                     std::move(onPlugins), std::move(main))),
      onNotNow_(std::move(onNotNow)) {
    if (!reason.empty()) {
        reason_ = new QLabel(QString::fromStdString(reason));
        reason_->setTextFormat(Qt::PlainText);
        reason_->setWordWrap(true);
        addContent(reason_);
    }

    auto* explained = new QWidget;
    auto* explainColumn = new QVBoxLayout(explained);
    explainColumn->setContentsMargins(0, 0, 0, 0);
    explainColumn->setSpacing(static_cast<int>(Spacing::s));
    explanation_ = new QLabel(QString::fromStdString(explanation(way, app)));
    explanation_->setTextFormat(Qt::PlainText);
    explanation_->setWordWrap(true);
    explainColumn->addWidget(explanation_);
    if (way.kind == Way::Kind::key) {
        const QString placeholder = QString::fromStdString(filledWithApp("Paste your %@ key", app));
        key_ = new MaskedField(placeholder);
        key_->setAccessibleName(QString::fromStdString(loc("Key")));
        explainColumn->addWidget(key_);
        connect(key_, &QLineEdit::textChanged, this,
                [this](const QString& text) { state_->setKey(text.toStdString()); });
        if (way.help) {
            keyHelp_ = new LinkButton(QString::fromStdString(loc("How to get a key")),
                                      [help = *way.help] { ExternalOpen::url(help); });
            explainColumn->addWidget(keyHelp_, 0, Qt::AlignLeft);
        }
    }
    addContent(explained);

    problemRow_ = new QWidget;
    auto* problemLine = new QHBoxLayout(problemRow_);
    problemLine->setContentsMargins(0, 0, 0, 0);
    problemLine->setSpacing(6);
    problemIcon_ = new QLabel;
    problemLine->addWidget(problemIcon_, 0, Qt::AlignTop);
    problem_ = new QLabel;
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problemLine->addWidget(problem_, 1);
    addContent(problemRow_);

    auto* buttonRow = new QWidget;
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(static_cast<int>(Spacing::s));
    workingRow_ = new QWidget;
    auto* workingLine = new QHBoxLayout(workingRow_);
    workingLine->setContentsMargins(0, 0, 0, 0);
    workingLine->setSpacing(static_cast<int>(Spacing::s));
    workingLine->addWidget(workingSpinner(), 0, Qt::AlignVCenter);
    working_ = new QLabel(QString::fromStdString(workingText(way)));
    working_->setTextFormat(Qt::PlainText);
    workingLine->addWidget(working_, 0, Qt::AlignVCenter);
    buttons->addWidget(workingRow_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    notNow_ = new QPushButton(QString::fromStdString(loc("Not Now")));
    makeBordered(notNow_);
    connect(notNow_, &QPushButton::clicked, this, [this] {
        if (onNotNow_) {
            onNotNow_();
        }
    });
    buttons->addWidget(notNow_, 0, Qt::AlignVCenter);
    primary_ = new QPushButton(QString::fromStdString(primary(way, app).title));
    makeProminent(primary_);
    connect(primary_, &QPushButton::clicked, this, [this] { state_->pressPrimary(); });
    buttons->addWidget(primary_, 0, Qt::AlignVCenter);
    addContent(buttonRow);

    pressOnReturn(this, primary_);
    state_->setChanged([this] { refresh(); });
    refresh();

    followStyle(this, [this] {
        const QFont caption = qFont(Typography::caption());
        const QColor secondary = qColor(Palette::secondaryText());
        if (reason_ != nullptr) {
            reason_->setFont(qFont(Typography::body()));
            setTextColor(reason_, qColor(Palette::primaryText()));
        }
        explanation_->setFont(caption);
        setTextColor(explanation_, secondary);
        if (keyHelp_ != nullptr) {
            keyHelp_->setFont(caption);
        }
        const QColor failed = qColor(Palette::failed());
        problem_->setFont(caption);
        setTextColor(problem_, failed);
        problemIcon_->setPixmap(Symbol::pixmap("exclamationmark.triangle",
                                               QFontMetrics(caption).ascent(), failed,
                                               devicePixelRatioF()));
        working_->setFont(qFont(Typography::status()));
        setTextColor(working_, secondary);
    });
}

void ConnectCard::refresh() {
    const State& state = *state_;
    if (key_ != nullptr && key_->text().toStdString() != state.key()) {
        key_->setText(QString::fromStdString(state.key()));
    }
    workingRow_->setVisible(state.working());
    problemRow_->setVisible(state.problem().has_value());
    problem_->setText(state.problem() ? QString::fromStdString(*state.problem()) : QString());
    primary_->setEnabled(state.primaryEnabled());
}

}  // namespace tovin
