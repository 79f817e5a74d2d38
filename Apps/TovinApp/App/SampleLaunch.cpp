#include "TovinApp/App/SampleLaunch.h"

#include <charconv>

#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin::SampleLaunch {
namespace {

Specialist sampleSpecialist(std::string name, std::string_view preset, Date now) {
    Specialist specialist;
    specialist.id = Uuid::random();
    specialist.name = std::move(name);
    specialist.tint = Specialist::Tint::blue;
    specialist.permissions = Specialist::Permissions::all();
    specialist.created = now;
    if (const auto found = Specialist::Preset::named(preset)) {
        specialist.apply(*found, false);
    }
    return specialist;
}

// "+2", "-1", "12": an optional sign and digits, nothing else.
std::optional<long long> wholeNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace

std::unique_ptr<PrototypeStore> makeStore(PrototypeStore::Services services,
                                          const UserDefaults& defaults) {
    services.backend.reset();
    services.memory.reset();
    auto store = std::make_unique<PrototypeStore>(
        PrototypeStore::sampleTasks(), PrototypeStore::sampleRoutines(), std::move(services));
    const Date now = Date::now();

    std::vector<Uuid> members;
    for (std::size_t index : {3u, 4u}) {
        if (index < store->tasks().size()) {
            members.push_back(store->tasks()[index].id());
        }
    }
    const Url documents =
        Url::fromFilePath((AppPaths::current().home() / "Documents").string() + "/");
    store->setProjects(
        ProjectList{{Project{Uuid::random(), "Household bills",
                             Project::defaultFolder("Household bills", documents), members, now}}});

    const Specialist scout = sampleSpecialist("Scout", "Researcher", now);
    const Specialist quill = sampleSpecialist("Quill", "Writer", now);
    SpecialistList specialists({scout, quill}, {});
    if (store->tasks().size() > 2) {
        specialists.assign(store->tasks()[1].id(), scout.id);
        specialists.assign(store->tasks()[2].id(), quill.id);
    }
    store->setSpecialists(specialists);

    if (const auto folder = defaults.string("sampleFolder"); folder && !folder->empty()) {
        const Url replacement = Url::fromFilePath(*folder + (folder->back() == '/' ? "" : "/"));
        std::vector<Uuid> inFolders;
        for (const TaskEntry& task : store->tasks()) {
            if (const TovinTask* whole = store->storedTask(task.id()); whole && whole->folder) {
                inFolders.push_back(task.id());
            }
        }
        for (const Uuid& id : inFolders) {
            store->setTaskFolder(id, replacement);
        }
    }
    return store;
}

std::optional<SidebarItem> initialSelection(const std::optional<std::string>& select,
                                            const PrototypeStore& store) {
    if (!select) {
        return std::nullopt;
    }
    if (const auto index = wholeNumber(*select)) {
        if (*index >= 0 && static_cast<std::size_t>(*index) < store.tasks().size()) {
            return SidebarItem::task(store.tasks()[static_cast<std::size_t>(*index)].id());
        }
        return std::nullopt;
    }
    if (*select == "plugins") {
        return SidebarItem{SidebarItem::Kind::plugins, std::nullopt};
    }
    if (*select == "settings") {
        return SidebarItem{SidebarItem::Kind::settings, std::nullopt};
    }
    if (*select == "project" && !store.projects().projects.empty()) {
        return SidebarItem::project(store.projects().projects.front().id);
    }
    if (*select == "routine" && !store.routines().empty()) {
        return SidebarItem::routine(store.routines().front().id());
    }
    return std::nullopt;
}

}  // namespace tovin::SampleLaunch
