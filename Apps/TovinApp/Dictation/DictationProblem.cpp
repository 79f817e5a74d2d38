#include "TovinApp/Dictation/DictationProblem.h"

#include "TovinApp/Dictation/Dictation.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

#include <unistd.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>

namespace tovin {

namespace {

bool soundProgramOnPath(const std::string& path, const std::string& name) {
    std::size_t begin = 0;
    while (begin <= path.size()) {
        const std::size_t end = std::min(path.find(':', begin), path.size());
        const std::string folder = path.substr(begin, end - begin);
        if (!folder.empty()) {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (::access(candidate.c_str(), X_OK) == 0 &&
                !std::filesystem::is_directory(candidate)) {
                return true;
            }
        }
        begin = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::vector<std::string>> soundSettingsCommand(const std::string& path) {
    if (soundProgramOnPath(path, "gnome-control-center")) {
        return std::vector<std::string>{"gnome-control-center", "sound"};
    }
    if (soundProgramOnPath(path, "pavucontrol")) {
        return std::vector<std::string>{"pavucontrol"};
    }
    return std::nullopt;
}

bool openSoundSettings() {
    const char* path = std::getenv("PATH");
    const auto command = soundSettingsCommand(path != nullptr ? path : "");
    if (!command) {
        return false;
    }
    try {
        ChildProcess::Options options;
        options.executable = command->front();
        options.arguments.assign(command->begin() + 1, command->end());
        options.newSession = true;
        ChildProcess(std::move(options)).release();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::function<void()> soundSettingsOpener() {
    const char* path = std::getenv("PATH");
    if (!soundSettingsCommand(path != nullptr ? path : "")) {
        return {};
    }
    return [] { openSoundSettings(); };
}

DictationProblem::DictationProblem(Dictation& dictation, std::function<void()> openSettings,
                                   QWidget* parent)
    : QWidget(parent), dictation_(dictation), openSettings_(std::move(openSettings)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    icon_ = new QLabel(this);
    text_ = new QLabel(this);
    text_->setObjectName("problem");
    text_->setWordWrap(true);
    settings_ = new QPushButton(QString::fromStdString(loc("Open Sound Settings")), this);
    settings_->setObjectName("openSoundSettings");
    settings_->setFlat(false);
    auto* dismiss = new QToolButton(this);
    dismiss->setObjectName("dismiss");
    dismiss->setAutoRaise(true);
    dismiss->setToolTip(QString::fromStdString(loc("Dismiss")));
    dismiss->setAccessibleName(QString::fromStdString(loc("Dismiss")));
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    row->addWidget(settings_, 0, Qt::AlignVCenter);
    row->addWidget(dismiss, 0, Qt::AlignVCenter);
    QObject::connect(settings_, &QPushButton::clicked, this, [this] {
        if (openSettings_) {
            openSettings_();
        }
    });
    QObject::connect(dismiss, &QToolButton::clicked, this, [this] { dictation_.dismissProblem(); });
    followStyle(this, [this, dismiss] {
        const QColor failed = qColor(Palette::failed());
        const QFont caption = qFont(Typography::caption());
        text_->setFont(caption);
        setTextColor(text_, failed);
        const int size = QFontMetrics(caption).height();
        icon_->setPixmap(Symbol::pixmap("mic.slash", size, failed, devicePixelRatioF()));
        dismiss->setIcon(Symbol::icon("xmark"));
    });
    token_ = dictation_.observe([this] { refresh(); });
    refresh();
}

void DictationProblem::refresh() {
    const auto& problem = dictation_.problem();
    setVisible(problem.has_value());
    if (!problem) {
        return;
    }
    text_->setText(QString::fromStdString(*problem));
    settings_->setVisible(dictation_.needsMicrophone() && openSettings_);
}

}  // namespace tovin
