// The store's app-side collections: projects, specialists, marks and routines written back as
// they change; memories mirrored into the memory service; settings saved a moment after the last
// change; the launch record.
#include <QStandardPaths>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinCore/Memory/MemoryFacts.h"
#include "TovinCore/Reporting/TovinNews.h"
#include "TovinCore/Routines/RoutineScheduler.h"
#include "TovinCore/Routines/RoutineStore.h"
#include "TovinCore/Settings/TovinSettingsStore.h"
#include "TovinCore/Storage/Database.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Concurrency/SerialQueue.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

Url collectionsDocuments() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty()) {
        return Url::fromFilePath(documents.toStdString());
    }
    const char* home = std::getenv("HOME");
    return Url::fromFilePath(std::string(home != nullptr ? home : "") + "/Documents");
}

bool collectionsUnfinished(TaskState state) {
    return state == TaskState::needsYou || state == TaskState::running ||
           state == TaskState::waiting;
}

}  // namespace

// ---- Write-back.

void PrototypeStore::setProjects(ProjectList projects) {
    if (projects_ == projects) {
        return;
    }
    projects_ = std::move(projects);
    changed(Field::projects);
    if (savesProjects_) {
        projects_.save(services_.database);
    }
}

void PrototypeStore::setSpecialists(SpecialistList specialists) {
    if (specialists_ == specialists) {
        return;
    }
    specialists_ = std::move(specialists);
    changed(Field::specialists);
    if (savesProjects_) {
        specialists_.save(services_.database);
    }
}

void PrototypeStore::setMarks(TaskMarks marks) {
    if (marks_ == marks) {
        return;
    }
    marks_ = std::move(marks);
    changed(Field::marks);
    if (savesProjects_) {
        marks_.save(services_.database);
    }
}

void PrototypeStore::setRoutines(std::vector<Routine> routines) {
    const bool differs = routines_ != routines;
    routines_ = std::move(routines);
    if (differs) {
        changed(Field::routines);
    }
    // Written again even when unchanged: the routine clock assigns its list to have it stored.
    if (savesRoutines_) {
        saveRoutines();
    }
}

void PrototypeStore::saveRoutines() {
    if (!routineSaves_) {
        routineSaves_ = std::make_unique<SerialQueue>();
    }
    routineSaves_->submit([database = services_.database, routines = routines_] {
        try {
            RoutineStore(database).save(routines);
        } catch (const std::exception& error) {
            Trace::event("store.routines.saveFailed", Json{{"error", error.what()}});
        }
    });
}

// ---- Settings.

void PrototypeStore::setSettings(TovinSettings settings) {
    if (settings_ == settings) {
        return;
    }
    settings_ = std::move(settings);
    changed(Field::settings);
    if (savesSettings_) {
        saveSettingsSoon();
    }
}

void PrototypeStore::saveSettingsSoon() {
    settingsSave_.cancel();
    settingsSavePending_ = true;
    if (!services_.main) {
        return;  // written by saveSettingsNow()
    }
    settingsSave_ =
        services_.main->postAfter(settingsDelay, [alive = std::weak_ptr<PrototypeStore*>(alive_)] {
            if (const auto store = alive.lock(); store && *store != nullptr) {
                (*store)->writeSettings();
            }
        });
}

void PrototypeStore::saveSettingsNow() {
    if (!settingsSavePending_) {
        return;
    }
    writeSettings();
}

void PrototypeStore::writeSettings() {
    settingsSave_.cancel();
    settingsSave_ = {};
    settingsSavePending_ = false;
    const auto defaults = services_.defaults ? services_.defaults : UserDefaults::standard();
    TovinSettingsStore::save(settings_, *defaults);
}

// ---- Projects.

Project PrototypeStore::createProject(const std::string& name, const std::optional<Url>& folder) {
    std::string trimmed = text::trimWhitespaceAndNewlines(name);
    if (trimmed.empty()) {
        trimmed = "New Project";
    }
    Project project;
    project.id = Uuid::random();
    project.name = trimmed;
    project.folder =
        folder ? *folder
               : Project::defaultFolder(
                     trimmed, services_.documents ? *services_.documents : collectionsDocuments());
    project.created = services_.now();
    std::error_code ignored;
    std::filesystem::create_directories(project.folder.filePath(), ignored);
    ProjectList projects = projects_;
    projects.projects.push_back(project);
    setProjects(std::move(projects));
    return project;
}

Url PrototypeStore::documentsFolder() const {
    return services_.documents ? *services_.documents : collectionsDocuments();
}

std::optional<Url> PrototypeStore::chooseFolder() const {
    return services_.chooseFolder ? services_.chooseFolder() : std::nullopt;
}

std::optional<Project> PrototypeStore::projectFromFolder() {
    const std::optional<Url> chosen = chooseFolder();
    if (!chosen) {
        return std::nullopt;
    }
    for (const Project& project : projects_.projects) {
        if (folderKey(project.folder) == folderKey(*chosen)) {
            return project;
        }
    }
    return createProject(chosen->lastPathComponent(), chosen);
}

void PrototypeStore::deleteProject(const Uuid& id) {
    if (selection_ == SidebarItem::project(id)) {
        setSelection(std::nullopt);
    }
    ProjectList projects = projects_;
    projects.deleteProject(id);
    setProjects(std::move(projects));
    SpecialistList specialists = specialists_;
    specialists.forgetProject(id);
    setSpecialists(std::move(specialists));
}

// ---- Specialists.

void PrototypeStore::addSpecialist(const Specialist& specialist) {
    SpecialistList specialists = specialists_;
    specialists.add(specialist);
    setSpecialists(std::move(specialists));
}

void PrototypeStore::updateSpecialist(const Specialist& specialist) {
    const Specialist::Permissions before = specialists_.specialist(specialist.id).permissions;
    SpecialistList specialists = specialists_;
    specialists.update(specialist);
    setSpecialists(std::move(specialists));
    const Specialist::Permissions after = specialists_.specialist(specialist.id).permissions;
    using Kind = Specialist::Permissions::Kind;
    for (const Kind kind : {Kind::browser, Kind::files, Kind::commands, Kind::memory}) {
        if (!before[kind] || after[kind]) {
            continue;
        }
        // The default specialist's tasks have no assignment entry: a task belongs to the
        // specialist that works on it by the list's own rule.
        const Uuid who = specialists_.specialist(specialist.id).id;
        std::vector<Uuid> stopping;
        for (const TaskEntry& task : tasks_) {
            if (collectionsUnfinished(task.state) &&
                specialists_.specialistOf(task.id()).id == who) {
                stopping.push_back(task.id());
            }
        }
        for (const Uuid& id : stopping) {
            stop(id);
        }
        return;
    }
}

void PrototypeStore::deleteSpecialist(const Uuid& id) {
    if (nextSpecialist_ == id) {
        setNextSpecialist(std::nullopt);
    }
    SpecialistList specialists = specialists_;
    specialists.deleteSpecialist(id);
    setSpecialists(std::move(specialists));
}

// ---- Routines.

void PrototypeStore::addRoutine(const Uuid& fromTask, Schedule schedule) {
    const std::optional<TovinTask> found = task(fromTask);
    if (!found) {
        return;
    }
    const Date now = services_.now();
    Date first = now;
    try {
        first = RoutineScheduler::current().nextRun(
            now, Routine(Uuid::random(), found->request, schedule, now));
    } catch (const std::exception&) {
        first = now;
    }
    addRoutine(found->request, schedule, first);
}

void PrototypeStore::addRoutine(const std::string& request, Schedule schedule, Date nextRun) {
    const Routine routine(Uuid::random(), request, schedule, nextRun);
    std::vector<Routine> routines = routines_;
    routines.push_back(routine);
    setRoutines(std::move(routines));
    setSelection(SidebarItem::routine(routine.id()));
}

void PrototypeStore::updateRoutine(const Routine& routine) {
    for (std::size_t i = 0; i < routines_.size(); ++i) {
        if (routines_[i].id() == routine.id()) {
            std::vector<Routine> routines = routines_;
            routines[i] = routine;
            setRoutines(std::move(routines));
            return;
        }
    }
}

void PrototypeStore::deleteRoutine(const Uuid& id) {
    std::vector<Routine> routines = routines_;
    std::erase_if(routines, [&](const Routine& each) { return each.id() == id; });
    setRoutines(std::move(routines));
    if (selection_ == SidebarItem::routine(id)) {
        setSelection(std::nullopt);
    }
}

// ---- Memories.

void PrototypeStore::loadMemories() {
    if (!services_.memory) {
        return;
    }
    readMemories(1);
}

void PrototypeStore::readMemories(int attempt) {
    if (!memoryCalls_) {
        memoryCalls_ = std::make_unique<SerialQueue>();
    }
    memoryCalls_->submit([memory = services_.memory, main = services_.main, attempt,
                          alive = std::weak_ptr<PrototypeStore*>(alive_)] {
        std::optional<std::vector<MemoryItem>> facts;
        try {
            facts = memory->facts();
        } catch (const std::exception& error) {
            Trace::event("store.memories.loadFailed",
                         Json{{"attempt", attempt}, {"error", error.what()}});
        }
        postBack(main, alive, [facts = std::move(facts), attempt](PrototypeStore& store) {
            if (facts) {
                store.setMemories(*facts);
            } else if (attempt < memoryAttempts && store.services_.main) {
                store.services_.main->postAfter(
                    memoryRetry, [alive = std::weak_ptr<PrototypeStore*>(store.alive_), attempt] {
                        if (const auto again = alive.lock(); again && *again != nullptr) {
                            (*again)->readMemories(attempt + 1);
                        }
                    });
            }
        });
    });
}

void PrototypeStore::writeMemory(std::function<void(MemoryFacts&)> write) {
    if (!services_.memory) {
        return;
    }
    if (!memoryCalls_) {
        memoryCalls_ = std::make_unique<SerialQueue>();
    }
    memoryCalls_->submit([memory = services_.memory, main = services_.main,
                          write = std::move(write),
                          alive = std::weak_ptr<PrototypeStore*>(alive_)] {
        try {
            write(*memory);
            return;
        } catch (const std::exception& error) {
            Trace::event("store.memories.writeFailed", Json{{"error", error.what()}});
        }
        // The list would otherwise show what the service does not hold: show what it holds.
        try {
            std::vector<MemoryItem> facts = memory->facts();
            postBack(main, alive, [facts = std::move(facts)](PrototypeStore& store) {
                store.setMemories(facts);
            });
        } catch (const std::exception& error) {
            Trace::event("store.memories.loadFailed", Json{{"error", error.what()}});
        }
    });
}

void PrototypeStore::remember(const std::string& text) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return;
    }
    MemoryItem item;
    item.id = Uuid::random();
    item.text = trimmed;
    item.updated = services_.now();
    std::vector<MemoryItem> memories = memories_;
    memories.insert(memories.begin(), item);
    setMemories(std::move(memories));
    writeMemory([item](MemoryFacts& memory) { memory.remember(item); });
}

void PrototypeStore::saveMemory(const MemoryItem& item) {
    // The service ignores a blank fact, which would leave the old one stored and recalled.
    if (text::trimWhitespaceAndNewlines(item.text).empty()) {
        forget({item.id});
        return;
    }
    writeMemory([item](MemoryFacts& memory) { memory.remember(item); });
}

void PrototypeStore::forget(const std::set<Uuid>& ids) {
    std::vector<MemoryItem> memories = memories_;
    std::erase_if(memories, [&](const MemoryItem& each) { return ids.contains(each.id); });
    setMemories(std::move(memories));
    writeMemory([list = std::vector<Uuid>(ids.begin(), ids.end())](MemoryFacts& memory) {
        memory.forget(list);
    });
}

// ---- The launch record.

std::string PrototypeStore::systemVersion(std::string_view osRelease) {
    std::istringstream lines{std::string(osRelease)};
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) {
            continue;
        }
        std::string value = line.substr(11);
        std::erase(value, '"');
        std::erase(value, '\'');
        const std::size_t first = value.find('.');
        if (first != std::string::npos) {
            const std::size_t second = value.find('.', first + 1);
            value = value.substr(0, second);
        }
        return value;
    }
    return {};
}

UsageCounts::Properties PrototypeStore::launchProperties() const {
    std::string release;
    if (services_.osRelease) {
        release = services_.osRelease();
    } else {
        std::ifstream file("/etc/os-release");
        release.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // The processor and the memory's size only: nothing here waits for the memory's speed.
    const ComputerHardware hardware =
        services_.hardware ? *services_.hardware : ComputerHardware::known();
    const std::string chip = ComputerHardware::shortName(hardware.chip);
    const AssistantSettings& assistant = settings_.assistant;
    UsageCounts::Properties props;
    // The usage service reads the system's version under this key, whatever the system.
    props.insert_or_assign("macos", UsageCounts::Value::word(systemVersion(release)));
    props.insert_or_assign("chip", UsageCounts::Value::word(chip));
    props.insert_or_assign("memory_gb", UsageCounts::Value::int_(hardware.memory));
    props.insert_or_assign("language", UsageCounts::Value::word(TovinNews::language()));
    props.insert_or_assign("thinks",
                           UsageCounts::Value::word(std::string(caseName(assistant.mode()))));
    props.insert_or_assign("assistant", UsageCounts::Value::word(
                                            assistant.provider == AssistantSettings::Provider::local
                                                ? assistant.local.name
                                                : assistant.activeModel()));
    props.insert_or_assign("search",
                           UsageCounts::Value::word(std::string(caseName(assistant.webSearch))));
    return props;
}

void PrototypeStore::recordLaunch() {
    if (services_.recordUsage) {
        services_.recordUsage("launch", launchProperties());
    }
}

}  // namespace tovin
