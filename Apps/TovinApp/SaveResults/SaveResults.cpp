#include "TovinApp/SaveResults/SaveResults.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>

#include <exception>
#include <utility>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Task/ResultSaving.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

QString savingText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The row's buttons: prominent and small.
void styleSavingButton(QToolButton* button) {
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border-radius: 5px; "
                       "padding: 2px 10px; }"
                       "QToolButton:disabled { background: %2; }")
            .arg(qColor(Palette::accent()).name(), qColor(Palette::secondaryText()).name()));
    setTextColor(button, qColor(Palette::onAccent()));
    button->setFont(qFont(Typography::caption()));
}

}  // namespace

SaveResults::Services SaveResults::Services::standard(std::shared_ptr<MainExecutor> main) {
    Services services;
    services.main = std::move(main);
    services.chooseFolder = &SaveResults::chooseFolder;
    services.background = [](std::function<void()> work) {
        QThreadPool::globalInstance()->start(std::move(work));
    };
    services.reveal = [](const std::filesystem::path& folder) { ExternalOpen::reveal({folder}); };
    services.tasks = ResultSaving::tasksFolder();
    return services;
}

std::optional<std::filesystem::path> SaveResults::chooseFolder(QWidget* parent) {
    QFileDialog dialog(parent,
                       savingText(loc("Tovin copies what this task made into this folder.")));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, savingText(loc("Save Here")));
    // The person's own folders, not wherever the program happened to be started from.
    dialog.setDirectory(QDir::homePath());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

std::string SaveResults::saveTitle(int files) {
    return files == 1 ? loc("Save to…") : formatText(loc("Save %d Files to…"), {files});
}

std::string SaveResults::projectTitle(const std::string& project) {
    return formatText(loc("Save to %@"), {project});
}

std::string SaveResults::savedText(int count, const std::filesystem::path& folder) {
    std::filesystem::path named = folder;
    if (!named.has_filename()) {
        named = named.parent_path();  // a chosen "Reports/" is still Reports
    }
    const std::string name = named.filename().string();
    return count == 1 ? formatText(loc("Saved 1 file in %@"), {name})
                      : formatText(loc("Saved %d files in %@"), {count, name});
}

bool SaveResults::offers(const std::vector<TaskResult>& results,
                         const std::filesystem::path& tasks) {
    return !ResultSaving::saveable(results, tasks).empty();
}

SaveResults::SaveResults(TovinTask task, std::optional<Project> project, Services services,
                         QWidget* parent)
    : QWidget(parent),
      task_(std::move(task)),
      project_(std::move(project)),
      services_(std::move(services)),
      alive_(std::make_shared<SaveResults*>(this)) {
    setObjectName("saveResults");
    setToolTip(savingText(loc("What this task made stays in its own folder until you save it")));
    files_ = static_cast<int>(ResultSaving::saveable(task_.results, services_.tasks).size());
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(8);
    status_ = new QLabel(savingText(loc("Not saved yet")), this);
    status_->setObjectName("saveStatus");
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(qFont(Typography::caption()));
    setTextColor(status_, qColor(Palette::secondaryText()));
    row_->addWidget(status_);

    save_ = new QToolButton(this);
    save_->setObjectName("saveButton");
    styleSavingButton(save_);
    if (project_) {
        // The main part saves into the project's folder; the menu offers another folder.
        save_->setText(QString::fromStdString(projectTitle(project_->name)));
        save_->setPopupMode(QToolButton::MenuButtonPopup);
        auto* menu = new QMenu(save_);
        elsewhere_ = menu->addAction(savingText(loc("Save to…")));
        connect(elsewhere_, &QAction::triggered, this, [this] { saveElsewhere(); });
        save_->setMenu(menu);
        const std::filesystem::path folder(project_->folder.filePath());
        connect(save_, &QToolButton::clicked, this, [this, folder] { saveInto(folder); });
    } else {
        save_->setText(QString::fromStdString(saveTitle(files_)));
        connect(save_, &QToolButton::clicked, this, [this] { saveElsewhere(); });
    }
    row_->addWidget(save_);
}

SaveResults::~SaveResults() = default;

void SaveResults::saveElsewhere() {
    if (busy_ || saved_ || !services_.chooseFolder) {
        return;
    }
    if (const std::optional<std::filesystem::path> folder = services_.chooseFolder(window())) {
        saveInto(*folder);
    }
}

void SaveResults::saveInto(const std::filesystem::path& folder) {
    if (busy_ || saved_ || folder.empty()) {
        return;
    }
    busy_ = true;
    setEnabled(false);
    std::weak_ptr<SaveResults*> alive = alive_;
    std::shared_ptr<MainExecutor> main = services_.main;
    services_.background([alive, main, folder, results = task_.results, tasks = services_.tasks] {
        int count = 0;
        try {
            files::createPrivateDirectories(folder);
        } catch (const std::exception&) {
            // The copy below finds no folder and counts nothing: the row stays as it was.
        }
        count = ResultSaving::save(results, folder, tasks).count;
        main->post([alive, folder, count] {
            const std::shared_ptr<SaveResults*> row = alive.lock();
            if (!row) {
                return;
            }
            SaveResults& self = **row;
            self.busy_ = false;
            self.setEnabled(true);
            if (count > 0) {
                self.saved_ = std::make_pair(count, folder);
                self.showOutcome();
            }
        });
    });
}

void SaveResults::showOutcome() {
    delete save_;
    save_ = nullptr;
    elsewhere_ = nullptr;
    const auto& [count, folder] = *saved_;
    status_->setText(QString::fromStdString(savedText(count, folder)));
    auto* mark = new QLabel(this);
    mark->setPixmap(Symbol::pixmap("checkmark.circle.fill", 14, qColor(Palette::secondaryText()),
                                   devicePixelRatioF()));
    row_->insertWidget(0, mark);
    auto* show = new QPushButton(savingText(loc("Show in Folder")), this);
    show->setObjectName("showSaved");
    show->setFlat(true);
    show->setCursor(Qt::PointingHandCursor);
    show->setFont(qFont(Typography::caption()));
    setTextColor(show, qColor(Palette::accent()));
    show->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    const std::filesystem::path shown = folder;
    connect(show, &QPushButton::clicked, this, [this, shown] {
        if (services_.reveal) {
            services_.reveal(shown);
        }
    });
    row_->addWidget(show);
    show_ = show;
}

}  // namespace tovin
