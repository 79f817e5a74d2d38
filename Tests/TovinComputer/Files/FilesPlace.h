#pragma once

#include <fstream>
#include <string>

#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Actions/FileOperation.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinPlatform/Files/Files.h"

#include "Support/TempDir.h"

namespace tovin::test {

// A temporary place for the person's folders: Tasks, Downloads and Workspaces in a fresh folder,
// and one task whose folders are Tasks/1B4E28BA/Task and Tasks/1B4E28BA/Downloads.
struct FilesPlace {
    TempDir dir;
    std::filesystem::path tasks = dir / "Tasks";
    std::filesystem::path downloads = dir / "Downloads";
    std::filesystem::path workspaces = dir / "Workspaces";
    Uuid task = *Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    std::filesystem::path own = tasks / "1B4E28BA" / "Task";
    std::filesystem::path ownDownloads = tasks / "1B4E28BA" / "Downloads";

    FilesPlace() { std::filesystem::create_directories(downloads); }

    PersonFiles taskMode(OfficeConverter office = OfficeConverter()) const {
        return PersonFiles::forTasks(tasks, downloads, std::move(office), workspaces);
    }
};

inline void putFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string fileBytes(const std::filesystem::path& path) {
    return files::readFile(path).value_or("<missing>");
}

// The error a call throws, as its text form; "" when it throws nothing.
template <class Call>
std::string errorOf(Call&& call) {
    try {
        call();
    } catch (const ComputerError& error) {
        return ComputerError::describe(error.value());
    } catch (const std::exception& error) {
        return std::string("other: ") + error.what();
    }
    return "";
}

inline std::string refusal(const std::string& path) {
    return ComputerError::describe(ComputerError::OutsideSharedFolder{path});
}

inline std::string commandError(const std::string& word, const std::string& message) {
    return ComputerError::describe(ComputerError::Command{word, message});
}

}  // namespace tovin::test
