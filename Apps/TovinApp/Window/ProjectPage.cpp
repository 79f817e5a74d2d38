#include "TovinApp/Window/ProjectPage.h"

#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include "TovinApp/Dictation/Dictation.h"
#include "TovinApp/Dictation/DictationProblem.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/TaskDetailView/ChatFollow.h"
#include "TovinApp/Window/SidebarDelegate.h"
#include "TovinApp/Window/SidebarModel.h"
#include "TovinApp/WorkWith/WorkWithButton.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Task/TaskList.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Card.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Input/AttachmentChips.h"
#include "TovinUI/Input/FileIcon.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString projectPageText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A one-line path that gives up its middle when the row is too narrow.
class ProjectPathLabel final : public QLabel {
  public:
    void setPath(const QString& path) {
        path_ = path;
        setToolTip(Qt::convertFromPlainText(path, Qt::WhiteSpaceNormal));
        elide();
    }
    QSize minimumSizeHint() const override { return QSize(40, QLabel::minimumSizeHint().height()); }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

  private:
    void elide() { setText(fontMetrics().elidedText(path_, Qt::ElideMiddle, width())); }
    QString path_;
};

}  // namespace

ProjectPage::ProjectPage(PrototypeStore& store, Project project, Services services, QWidget* parent)
    : QWidget(parent), store_(store), project_(std::move(project)), services_(std::move(services)) {
    setObjectName("projectPage");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* canvas = new QWidget;
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    content->setMaximumWidth(static_cast<int>(Metrics::conversationWidth));
    centre->addWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(24);

    header_ = new QVBoxLayout;
    header_->setSpacing(8);
    name_ = new QLabel;
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    header_->addWidget(name_);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    folderIcon_ = new FileIcon(project_.folder, 16);
    folderRow->addWidget(folderIcon_);
    auto* path = new ProjectPathLabel;
    path_ = path;
    path_->setTextFormat(Qt::PlainText);
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    folderRow->addWidget(path_, 1);
    show_ = new LinkButton(projectPageText(loc("Show in Folder")), [this] {
        if (services_.reveal) {
            services_.reveal(project_.folder);
        } else {
            ExternalOpen::reveal({project_.folder.filePath()});
        }
    });
    folderRow->addWidget(show_);
    missingIcon_ = new QLabel;
    folderRow->addWidget(missingIcon_);
    missing_ = new QLabel(projectPageText(loc("Folder not found")));
    folderRow->addWidget(missing_);
    choose_ = new LinkButton(projectPageText(loc("Choose Folder…")),
                             [this] { ProjectRules::chooseFolder(store_, project_.id); });
    folderRow->addWidget(choose_);
    header_->addLayout(folderRow);
    auto* note = new QLabel(projectPageText(loc(
        "Tasks here read from this folder and save into it, so what one task makes is there for "
        "the next.")));
    note->setWordWrap(true);
    header_->addWidget(note);
    column->addLayout(header_);

    // The tasks, drawn as the sidebar draws them, on a card.
    auto* listBox = new QWidget;
    auto* listPad = new QVBoxLayout(listBox);
    listPad->setContentsMargins(8, 8, 8, 8);
    model_ = new SidebarModel(this);
    SidebarDelegate::Actions actions;
    actions.remove = [this](const SidebarEntry& entry) {
        if (entry.id) {
            store_.deleteTask(*entry.id);
        }
    };
    delegate_ = new SidebarDelegate(*model_, std::move(actions), this);
    tasks_ = new QListView;
    tasks_->setModel(model_);
    tasks_->setItemDelegate(delegate_);
    tasks_->setFrameShape(QFrame::NoFrame);
    tasks_->setMouseTracking(true);
    tasks_->setSelectionMode(QAbstractItemView::NoSelection);
    tasks_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tasks_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tasks_->setStyleSheet("QListView { background: transparent; }");
    tasks_->viewport()->setAutoFillBackground(false);
    listPad->addWidget(tasks_);
    tasksCard_ = new Card(listBox, Radius::card);
    column->addWidget(tasksCard_);
    connect(tasks_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A row whose remove button was just pressed is gone by the time the click arrives.
        if (index.isValid() && index.row() >= 0 && index.row() < model_->rowCount()) {
            if (const auto id = model_->entry(index.row()).id) {
                store_.setSelection(SidebarItem::task(*id));
            }
        }
    });
    auto* empty = new QWidget;
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 32, 0, 32);
    emptyColumn->setSpacing(8);
    auto* tray = new QLabel;
    tray->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(projectPageText(loc("No tasks in this project yet")));
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText =
        new QLabel(projectPageText(loc("Start one below, or move a task here from the sidebar.")));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyColumn->addWidget(tray);
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(emptyText);
    placeholder_ = empty;
    column->addWidget(placeholder_);
    column->addStretch(1);
    scroll->setWidget(canvas);
    outer->addWidget(scroll, 1);

    // The bottom bar.
    auto* bar = new QWidget;
    bar->setAutoFillBackground(true);
    auto* barColumn = new QVBoxLayout(bar);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(0);
    auto* chipsRow = new QHBoxLayout;
    chipsRow->setContentsMargins(24, 0, 24, 0);
    chips_ =
        new AttachmentChips([this](const std::vector<Url>& items) { draft_.attachments = items; });
    chips_->setMaximumWidth(static_cast<int>(Metrics::conversationWidth));
    chipsRow->addWidget(chips_);
    barColumn->addLayout(chipsRow);
    if (services_.dictation != nullptr) {
        auto* problemRow = new QHBoxLayout;
        problemRow->setContentsMargins(24, 0, 24, 0);
        auto* problem = new DictationProblem(*services_.dictation, nullptr);
        problem->setMaximumWidth(static_cast<int>(Metrics::conversationWidth));
        problemRow->addWidget(problem);
        barColumn->addLayout(problemRow);
        tokens_.push_back(services_.dictation->observe([this] { refreshMic(); }));
    }
    WorkWithButton::Binding binding;
    binding.project = [this] { return std::optional<Uuid>(project_.id); };
    binding.text = [this] { return draft_.message; };
    binding.setText = [this](const std::string& text) { composer_->setText(text); };
    binding.projectLocked = true;
    workWith_ = new WorkWithButton(store_, std::move(binding));
    auto* accessory = new QWidget;
    auto* accessoryRow = new QHBoxLayout(accessory);
    accessoryRow->setContentsMargins(0, 0, 0, 0);
    accessoryRow->setSpacing(4);
    accessoryRow->addWidget(workWith_);
    if (services_.assistantPicker) {
        accessoryRow->addWidget(services_.assistantPicker());
    }
    Composer::Actions composerActions;
    composerActions.onSend = [this] { send(); };
    composerActions.onAttach = [this] {
        if (services_.chooseFiles) {
            attach(services_.chooseFiles(this));
            return;
        }
        auto* dialog = new QFileDialog(this, projectPageText(loc("Attach Files")));
        dialog->setFileMode(QFileDialog::ExistingFiles);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QFileDialog::urlsSelected, this, [this](const QList<QUrl>& chosen) {
            std::vector<Url> files;
            for (const QUrl& url : chosen) {
                files.push_back(Url::fromFilePath(url.toLocalFile().toStdString()));
            }
            attach(files);
        });
        dialog->open();
    };
    if (services_.dictation != nullptr) {
        composerActions.onMic = [this] {
            services_.dictation->toggle(project_.id.string(), composer_->sharedText(),
                                        store_.settings());
        };
    }
    composer_ = new Composer(formatText(loc("New task in %@"), {project_.name}), MicState::off,
                             std::move(composerActions), nullptr, accessory);
    composer_->setObjectName("projectComposer");
    watch_ = std::make_unique<WritingWatch>(true, [this] { store_.startedWriting(); });
    composer_->setOnTextChanged([this] {
        draft_.message = composer_->text();
        watch_->textChanged(draft_.message.empty());
        workWith_->refresh();
    });
    composer_->field()->installEventFilter(this);
    barColumn->addWidget(composer_);
    outer->addWidget(bar);

    for (const auto field : {PrototypeStore::Field::tasks, PrototypeStore::Field::marks}) {
        tokens_.push_back(store_.observe(field, [this] { refresh(); }));
    }
    followStyle(this, [=, this] {
        QFont large = qFont(Typography::title());
        large.setPointSizeF(26);
        large.setWeight(QFont::DemiBold);
        name_->setFont(large);
        const QColor secondary = qColor(Palette::secondaryText());
        path_->setFont(qFont(Typography::caption()));
        setTextColor(path_, secondary);
        show_->setFont(qFont(Typography::caption()));
        choose_->setFont(qFont(Typography::caption()));
        missing_->setFont(qFont(Typography::caption()));
        setTextColor(missing_, qColor(Palette::failed()));
        note->setFont(qFont(Typography::body()));
        setTextColor(note, secondary);
        tray->setPixmap(Symbol::pixmap("tray", 32, secondary, devicePixelRatioF()));
        QFont headline = qFont(Typography::headline());
        emptyTitle->setFont(headline);
        setTextColor(emptyText, secondary);
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Window, qColor(Palette::windowBackground()));
        bar->setPalette(palette);
        refresh();
    });
    refreshMic();
}

ProjectPage::~ProjectPage() = default;

void ProjectPage::setProject(Project project) {
    const bool newFolder = project.folder != project_.folder;
    project_ = std::move(project);
    if (newFolder) {
        auto* icon = new FileIcon(project_.folder, 16);
        delete folderIcon_->parentWidget()->layout()->replaceWidget(folderIcon_, icon);
        delete folderIcon_;
        folderIcon_ = icon;
    }
    composer_->field()->setPlaceholderText(
        projectPageText(formatText(loc("New task in %@"), {project_.name})));
    refresh();
}

void ProjectPage::refresh() {
    name_->setText(QString::fromStdString(project_.name));
    static_cast<ProjectPathLabel*>(path_)->setPath(
        QString::fromStdString(ProjectRules::shownPath(project_.folder)));
    const bool exists = ProjectRules::folderExists(project_.folder);
    show_->setVisible(exists);
    missingIcon_->setVisible(!exists);
    missing_->setVisible(!exists);
    choose_->setVisible(!exists);
    missingIcon_->setPixmap(Symbol::pixmap("exclamationmark.triangle.fill", 12,
                                           qColor(Palette::failed()), devicePixelRatioF()));
    const std::vector<TaskEntry> tasks = ProjectRules::tasks(store_, project_);
    const TaskExport::DateStyle style = TaskExport::DateStyle::current();
    const text::DateText dates = text::DateText::current();
    const Date now = Date::now();
    std::vector<SidebarEntry> entries;
    for (const TaskEntry& task : tasks) {
        SidebarEntry entry{SidebarEntry::Kind::task, SidebarContent::Block::day};
        entry.id = task.id();
        entry.row = SidebarRow::make(task, false, false, false, now, dates, style.timeZone);
        entries.push_back(std::move(entry));
    }
    model_->setEntries(std::move(entries));
    tasks_->setFixedHeight(static_cast<int>(tasks.size()) * (SidebarDelegate::taskHeight + 4));
    tasksCard_->setVisible(!tasks.empty());
    placeholder_->setVisible(tasks.empty());
    workWith_->refresh();
}

void ProjectPage::refreshMic() {
    if (services_.dictation != nullptr) {
        composer_->setMic(services_.dictation->mic(project_.id.string()));
    }
}

void ProjectPage::attach(const std::vector<Url>& files) {
    draft_.attach(files);
    chips_->setItems(draft_.attachments);
}

void ProjectPage::send() {
    draft_.message = composer_->text();
    if (draft_.send(store_, project_.id)) {
        composer_->setText({});
        chips_->setItems({});
    }
}

bool ProjectPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == composer_->field() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Escape ends a dictation into this field; otherwise it is the window's.
        if (services_.dictation != nullptr &&
            services_.dictation->phase() == Dictation::Phase::listening) {
            services_.dictation->cancel();
            return true;
        }
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tovin
