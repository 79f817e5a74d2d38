#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin::test {

// A store on its own tasks (no back end unless asked), with a folder chooser that answers
// `chosen` and a Documents folder in a temporary folder of its own.
struct WorkWithStore {
    explicit WorkWithStore(std::vector<TovinTask> tasks = {}, bool withBackend = false) {
        PrototypeStore::Services services;
        if (withBackend) {
            services.backend = backend;
        }
        services.main = main;
        services.now = [] { return Date(800'000'000); };
        services.defaults = std::make_shared<MemoryUserDefaults>();
        services.documents = Url::fromFilePath((folder / "Documents").string());
        services.chooseFolder = [this] { return chosen; };
        std::filesystem::create_directories(folder);
        store = std::make_unique<PrototypeStore>(std::move(tasks), std::vector<Routine>{},
                                                 std::move(services));
    }
    ~WorkWithStore() {
        store.reset();
        std::filesystem::remove_all(folder);
    }

    Specialist addSpecialist(const std::string& name, std::optional<Uuid> project = std::nullopt) {
        Specialist made;
        made.id = Uuid::random();
        made.name = name;
        made.projectID = project;
        store->addSpecialist(made);
        return made;
    }
    Project addProject(const std::string& name) {
        return store->createProject(name, Url::fromFilePath((folder / name).string()));
    }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tovin-workwith-" + Uuid::random().string());
    std::optional<Url> chosen;
    std::shared_ptr<FakeTaskBackend> backend = std::make_shared<FakeTaskBackend>();
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>();
    std::unique_ptr<PrototypeStore> store;
};

inline TovinTask workWithTask(TaskState state, Date created = Date(800'000'000),
                              std::string title = "A task") {
    return TovinTask(Uuid::random(), "Book a table", std::move(title), state, "Working", {},
                     std::nullopt, {}, created, std::nullopt);
}

}  // namespace tovin::test
