#include "TovinCore/Skills/SkillLibrary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Skills/BuiltInSkills.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Files/Trash.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::SkillLibrary {
namespace {

namespace fs = std::filesystem;

constexpr const char* skillFileName = "SKILL.md";

// The platform's file-system failures reach callers as FileError, like every other file failure.
template <class Body>
auto passingFileErrorsOn(Body&& body) {
    try {
        return body();
    } catch (const fs::filesystem_error& error) {
        throw FileError(error.what(), error.path1(), error.code());
    }
}

bool existsWithoutFollowing(const fs::path& path) {
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found &&
           fs::symlink_status(path, ignored).type() != fs::file_type::none;
}

fs::path standardised(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

std::optional<SkillGuide> readSkillFile(const fs::path& file, const fs::path& skillFolder) {
    std::optional<std::string> text;
    try {
        text = files::readFile(file);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!text || !text::isValidUtf8(*text)) {
        return std::nullopt;
    }
    auto skill = SkillGuide::read(*text, false);
    if (skill) {
        skill->source = Url::fromFilePath(skillFolder.string());
    }
    return skill;
}

// A name from a third-party file becomes a folder name: it must name one new folder right inside
// the library, never the library itself, its parent or a place further down or elsewhere.
bool isSafeFolderName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void copyFolderContents(const fs::path& from, const fs::path& to) {
    // The chosen folder itself is followed; everything inside it is copied as it is, links as
    // links, so a link in a third-party skill never pulls in what it points to.
    fs::create_directory(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        fs::copy(entry.path(), to / entry.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
}

}  // namespace

ImportError ImportError::alreadyThere(std::string name) {
    const std::string message = loc("You already have a skill called ") + name + ".";
    return ImportError(Kind::alreadyThere, std::move(name), message);
}

ImportError ImportError::noSkill() {
    return ImportError(Kind::noSkill, "", "There is no SKILL.md with a name and description.");
}

ImportError ImportError::holdsLibrary() {
    return ImportError(Kind::holdsLibrary, "",
                       "That folder holds your skills. Choose the folder of one skill.");
}

fs::path folder() {
    return AppPaths::current().applicationSupport() / "Skills";
}

fs::path sharedFolder() {
    return AppPaths::current().home() / ".agents" / "skills";
}

std::optional<SkillGuide> read(const fs::path& skillFolder) {
    return readSkillFile(skillFolder / skillFileName, skillFolder);
}

std::vector<SkillGuide> load(const std::vector<fs::path>& folders) {
    std::map<std::string, SkillGuide> byName;
    for (const auto& skill : BuiltInSkills::all()) {
        byName.emplace(skill.name, skill);
    }
    for (const auto& libraryFolder : folders) {
        std::vector<fs::path> entries;
        std::error_code error;
        for (fs::directory_iterator it(libraryFolder, error), end; !error && it != end;
             it.increment(error)) {
            entries.push_back(it->path());
        }
        if (error) {
            continue;  // a folder that cannot be listed counts as empty
        }
        std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
            return a.filename().string() < b.filename().string();
        });
        for (const auto& entry : entries) {
            if (auto skill = read(entry)) {
                std::string name = skill->name;
                // The person's own skill made from a built-in one before it was renamed still
                // stands in its place.
                if (const std::string_view now = BuiltInSkills::currentName(name); now != name) {
                    if (const auto builtIn = byName.find(std::string(now));
                        builtIn != byName.end() && builtIn->second.builtIn) {
                        byName.erase(builtIn);
                    }
                }
                byName.insert_or_assign(std::move(name), std::move(*skill));
            }
        }
    }
    std::vector<SkillGuide> skills;
    skills.reserve(byName.size());
    for (auto& [name, skill] : byName) {
        skills.push_back(std::move(skill));
    }
    // The map keeps names in order already; built-in skills move in front, each group in order.
    std::stable_partition(skills.begin(), skills.end(),
                          [](const SkillGuide& skill) { return skill.builtIn; });
    return skills;
}

std::vector<SkillGuide> load(const fs::path& libraryFolder) {
    return load(std::vector<fs::path>{libraryFolder});
}

std::span<const fs::path> programFolders() {
    static const std::array<fs::path, 5> folders{"/usr/bin", "/bin", "/usr/sbin", "/sbin",
                                                 "/usr/local/bin"};
    return folders;
}

bool installed(std::string_view program) {
    return installed(program, programFolders());
}

bool installed(std::string_view program, std::span<const fs::path> folders) {
    // A name that is no plain file name never leaves the search folders.
    if (!isSafeFolderName(program)) {
        return false;
    }
    for (const auto& programFolder : folders) {
        const std::string candidate = programFolder.string() + "/" + std::string(program);
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<SkillGuide> forAssistant(bool commands, const ProgramCheck& isInstalled) {
    const ProgramCheck check =
        isInstalled ? isInstalled : [](std::string_view program) { return installed(program); };
    std::vector<SkillGuide> offered;
    for (auto& skill : load(std::vector<fs::path>{sharedFolder(), folder()})) {
        const bool needsCommands =
            std::find(skill.needs.begin(), skill.needs.end(), commandTool) != skill.needs.end();
        if (!commands && needsCommands) {
            continue;
        }
        if (skill.forAssistant()) {
            offered.push_back(std::move(skill));
            continue;
        }
        // The sandboxed command tool can run the programs a skill needs, once all are here.
        const bool forThisSystem =
            skill.platforms.empty() ||
            std::any_of(skill.platforms.begin(), skill.platforms.end(), SkillGuide::isThisPlatform);
        if (commands && !skill.personOnly && skill.requiredEnv.empty() &&
            !skill.requiredTools.empty() && forThisSystem &&
            std::all_of(skill.requiredTools.begin(), skill.requiredTools.end(),
                        [&](const std::string& program) { return check(program); })) {
            offered.push_back(std::move(skill));
        }
    }
    return offered;
}

SkillGuide save(const SkillGuide& skill, const std::optional<SkillGuide>& replacing,
                const fs::path& libraryFolder) {
    SkillGuide copy = skill;
    copy.name = SkillGuide::slug(skill.name);
    if (copy.name.empty() || copy.description.empty()) {
        throw ImportError::noSkill();
    }
    const fs::path destination = libraryFolder / copy.name;
    return passingFileErrorsOn([&] {
        if (replacing && replacing->source) {
            const fs::path old(replacing->source->filePath());
            const fs::path oldFolder = standardised(old);
            if (standardised(oldFolder.parent_path()) == standardised(libraryFolder) &&
                oldFolder.filename() != copy.name) {
                if (existsWithoutFollowing(destination)) {
                    throw ImportError::alreadyThere(copy.name);
                }
                fs::rename(oldFolder, destination);
            }
        } else if (!replacing && existsWithoutFollowing(destination)) {
            throw ImportError::alreadyThere(copy.name);
        }
        files::createPrivateDirectories(destination);
        files::writeAtomically(destination / skillFileName, copy.markdown());
        copy.source = Url::fromFilePath(destination.string());
        copy.builtIn = false;
        return copy;
    });
}

SkillGuide duplicate(const SkillGuide& skill, const fs::path& libraryFolder) {
    SkillGuide copy = skill;
    copy.source.reset();
    // Compared by the folder name save will write, so a name that is not a slug already still
    // finds its earlier copies.
    std::string candidate = skill.name + "-copy";
    for (int number = 2; existsWithoutFollowing(libraryFolder / SkillGuide::slug(candidate));
         ++number) {
        candidate = skill.name + "-copy-" + std::to_string(number);
    }
    copy.name = candidate;
    return save(copy, std::nullopt, libraryFolder);
}

void remove(const SkillGuide& skill) {
    if (!skill.source) {
        return;
    }
    files::moveToTrash(skill.source->filePath());
}

SkillGuide install(const fs::path& chosen, const fs::path& libraryFolder) {
    const bool singleFile = text::lowercased(chosen.filename().string()) == "skill.md";
    const fs::path skillFolder = singleFile ? chosen.parent_path() : chosen;
    // The chosen file is read by its own name: on a case-sensitive file system "Skill.md" is not
    // "SKILL.md".
    std::optional<SkillGuide> skill =
        singleFile ? readSkillFile(chosen, skillFolder) : read(skillFolder);
    if (!skill || !isSafeFolderName(skill->name)) {
        throw ImportError::noSkill();
    }
    const fs::path destination = libraryFolder / skill->name;
    if (standardised(destination).parent_path() != standardised(libraryFolder)) {
        throw ImportError::noSkill();
    }
    if (!singleFile) {
        // Links resolved: a link to a folder above the library holds it as much as the folder.
        std::error_code error;
        const fs::path source = standardised(fs::weakly_canonical(skillFolder, error));
        const fs::path library = standardised(fs::weakly_canonical(libraryFolder, error));
        if (!error &&
            std::mismatch(source.begin(), source.end(), library.begin(), library.end()).first ==
                source.end()) {
            throw ImportError::holdsLibrary();
        }
    }
    if (existsWithoutFollowing(destination)) {
        throw ImportError::alreadyThere(skill->name);
    }
    files::createPrivateDirectories(libraryFolder);
    passingFileErrorsOn([&] {
        try {
            if (singleFile) {
                fs::create_directory(destination);
                fs::copy_file(chosen, destination / skillFileName);
            } else {
                copyFolderContents(skillFolder, destination);
            }
        } catch (...) {
            // Half a copy would block the next try with alreadyThere.
            std::error_code ignored;
            fs::remove_all(destination, ignored);
            throw;
        }
    });
    return *skill;
}

}  // namespace tovin::SkillLibrary
