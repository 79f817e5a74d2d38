#include "TovinApp/Shell/MenuBarContent.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Style.h"
#include "TovinUI/TaskCard.h"
#include "TovinUI/Tokens.h"

namespace tovin {

MenuBarContent::MenuBarContent(PrototypeStore& store, Actions actions, QWidget* parent)
    : QWidget(parent), store_(store), actions_(std::move(actions)) {
    setObjectName("menuBarContent");
    setFixedWidth(panelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    top_ = new QWidget(this);
    auto* topColumn = new QVBoxLayout(top_);
    topColumn->setContentsMargins(0, 0, 0, 0);
    nothing_ = new QLabel(QString::fromStdString(loc("Nothing running")), top_);
    nothing_->setObjectName("nothingRunning");
    nothing_->setContentsMargins(8, 8, 8, 8);
    topColumn->addWidget(nothing_);
    column->addWidget(top_);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    column->addWidget(divider);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 8, 8);
    newTask_ = new QPushButton(QString::fromStdString(loc("New Task")), this);
    open_ = new QPushButton(QString::fromStdString(loc("Open Tovin")), this);
    for (QPushButton* button : {newTask_, open_}) {
        button->setFlat(true);
    }
    row->addWidget(newTask_);
    row->addStretch(1);
    row->addWidget(open_);
    column->addLayout(row);

    connect(newTask_, &QPushButton::clicked, this, [this] {
        if (actions_.newTask) {
            actions_.newTask();
        }
    });
    connect(open_, &QPushButton::clicked, this, [this] {
        if (actions_.openMain) {
            actions_.openMain();
        }
    });
    tokens_.push_back(store_.observe(PrototypeStore::Field::tasks, [this] { refresh(); }));
    followStyle(this, [this] {
        nothing_->setFont(qFont(Typography::status()));
        setTextColor(nothing_, qColor(Palette::secondaryText()));
    });
    refresh();
}

MenuBarContent::~MenuBarContent() = default;

void MenuBarContent::open(const Uuid& task) {
    store_.setSelection(SidebarItem::task(task));
    if (actions_.openMain) {
        actions_.openMain();
    }
    if (actions_.activate) {
        actions_.activate();
    }
}

void MenuBarContent::refresh() {
    const std::optional<TovinTask> active = store_.activeTask();
    if (!active) {
        if (card_ != nullptr) {
            card_->deleteLater();
            card_->hide();
            card_ = nullptr;
        }
        shown_.reset();
        nothing_->show();
        adjustSize();
        return;
    }
    nothing_->hide();
    if (card_ != nullptr && shown_ == active->id()) {
        card_->setTask(*active);
        return;
    }
    // Another task: a card of its own, with that task's screen.
    if (card_ != nullptr) {
        card_->deleteLater();
        card_->hide();
    }
    const Uuid id = active->id();
    shown_ = id;
    TaskCard::Actions actions{
        .onStop = [this, id] { store_.stop(id); },
        .onTakeOver =
            [this, id] {
                store_.takeOver(id);
                open(id);
            },
        .onOpen = [this, id] { open(id); },
    };
    std::function<QWidget*()> screen;
    if (actions_.makeScreen) {
        screen = [make = actions_.makeScreen, task = *active] { return make(task); };
    }
    card_ = new TaskCard(*active, std::move(actions), screen, top_);
    top_->layout()->addWidget(card_);
    adjustSize();
}

}  // namespace tovin
