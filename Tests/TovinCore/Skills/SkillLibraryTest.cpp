#include "TovinCore/Skills/SkillLibrary.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TovinCore/Skills/BuiltInSkills.h"
#include "TovinPlatform/Files/FileError.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string skillText(const std::string& name, const std::string& description = "Does it.",
                      const std::string& extra = "", const std::string& body = "1. Do it.") {
    return "---\nname: " + name + "\ndescription: " + description + "\n" + extra + "---\n" + body;
}

Strings namesOf(const std::vector<SkillGuide>& skills) {
    Strings names;
    for (const auto& skill : skills) {
        names.push_back(skill.name);
    }
    return names;
}

const SkillGuide* findSkill(const std::vector<SkillGuide>& skills, std::string_view name) {
    for (const auto& skill : skills) {
        if (skill.name == name) {
            return &skill;
        }
    }
    return nullptr;
}

// The test program's home is a fresh temporary folder; each test starts with both library
// folders and the Trash missing.
class SkillLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    void clear() {
        for (const auto& path : {app, shared, trash, outside}) {
            fs::remove_all(path);
        }
    }

    const fs::path app = SkillLibrary::folder();
    const fs::path shared = SkillLibrary::sharedFolder();
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";
    const fs::path outside = fs::path(std::getenv("HOME")) / "outside";
};

TEST_F(SkillLibraryTest, FoldersLiveUnderTheAppsDataAndTheSharedAgentsFolder) {
    EXPECT_EQ(app, fs::path(std::getenv("XDG_DATA_HOME")) / "Tovin" / "Skills");
    EXPECT_EQ(shared, fs::path(std::getenv("HOME")) / ".agents" / "skills");
}

TEST_F(SkillLibraryTest, LoadWithoutFoldersGivesTheBuiltInsSorted) {
    const auto skills = SkillLibrary::load(std::vector<fs::path>{shared, app});
    Strings expected = namesOf(BuiltInSkills::all());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesOf(skills), expected);
    EXPECT_TRUE(std::all_of(skills.begin(), skills.end(), [](auto& s) { return s.builtIn; }));
    EXPECT_FALSE(fs::exists(app));  // nothing is created
}

TEST_F(SkillLibraryTest, LoadMergesByNameTheLaterWinning) {
    writeText(app / "invoices-from-a-portal" / "SKILL.md",
              skillText("invoices-from-a-portal", "My own way."));
    writeText(app / "a-first" / "SKILL.md", skillText("twin", "From a-first."));
    writeText(app / "b-second" / "SKILL.md", skillText("twin", "From b-second."));
    writeText(app / "notes.txt", "not a skill");
    writeText(app / ".hidden" / "README", "no SKILL.md here");
    writeText(app / ".dotted" / "SKILL.md", skillText("dotted"));
    writeText(app / "broken" / "SKILL.md", "no front matter");
    writeText(app / "latin1" / "SKILL.md", skillText("caf\xE9"));

    const auto skills = SkillLibrary::load(app);
    ASSERT_EQ(skills.size(), 35u + 2);
    EXPECT_EQ(namesOf({skills.end() - 3, skills.end()}),
              (Strings{"dotted", "invoices-from-a-portal", "twin"}));
    const SkillGuide* invoices = findSkill(skills, "invoices-from-a-portal");
    EXPECT_FALSE(invoices->builtIn);
    EXPECT_EQ(invoices->description, "My own way.");
    EXPECT_EQ(invoices->source->filePath(), (app / "invoices-from-a-portal").string());
    EXPECT_EQ(findSkill(skills, "twin")->description, "From b-second.");
    EXPECT_TRUE(std::is_partitioned(skills.begin(), skills.end(),
                                    [](const SkillGuide& s) { return s.builtIn; }));
}

// A person's own skill made from a built-in one before the built-in was renamed keeps standing in
// its place, under the name it was saved with.
TEST_F(SkillLibraryTest, APersonsSkillOfABuiltInsFormerNameStandsInItsPlace) {
    writeText(app / "use-a-mac-app" / "SKILL.md", skillText("use-a-mac-app", "My own way."));
    const auto skills = SkillLibrary::load(app);
    EXPECT_EQ(skills.size(), 35u);
    EXPECT_EQ(findSkill(skills, "use-a-desktop-app"), nullptr);
    ASSERT_NE(findSkill(skills, "use-a-mac-app"), nullptr);
    EXPECT_EQ(findSkill(skills, "use-a-mac-app")->description, "My own way.");
}

TEST_F(SkillLibraryTest, ForAssistantPrefersTheAppsFolderAndFiltersWhatCannotRun) {
    writeText(shared / "mine" / "SKILL.md", skillText("mine", "From the shared folder."));
    writeText(app / "mine" / "SKILL.md", skillText("mine", "From the app's folder."));

    const auto requiring = [](const char* os, const char* bin) {
        return std::string("metadata: {\"requires\": {\"bins\": [\"") + bin + "\"]}" +
               (os[0] != 0 ? std::string(", \"os\": [\"") + os + "\"]" : "") + "}\n";
    };
    const struct {
        const char* name;
        std::string extra;
        bool withCommands;
        bool withoutCommands;
    } cases[] = {
        {"runs-commands", "needs: read_file run_command\n", true, false},
        {"plain", "needs: read_file\n", true, true},
        {"for-windows", requiring("windows", "found-tool"), false, false},
        {"for-macos", requiring("MacOS", "found-tool"), true, false},
        {"for-linux", requiring("linux", "found-tool"), true, false},
        {"for-any", requiring("", "found-tool"), true, false},
        {"tool-missing", requiring("", "missing-tool"), false, false},
        {"needs-key", "metadata: {\"requires\": {\"env\": [\"API_KEY\"]}}\n", false, false},
        {"needs-key-and-tool",
         "metadata: {\"requires\": {\"bins\": [\"found-tool\"], \"env\": [\"API_KEY\"]}}\n", false,
         false},
        {"person-only", "disable-model-invocation: true\n", false, false},
        {"person-only-tool", requiring("", "found-tool") + "disable-model-invocation: true\n",
         false, false},
    };
    for (const auto& c : cases) {
        writeText(app / c.name / "SKILL.md", skillText(c.name, "d", c.extra));
    }
    const auto check = [](std::string_view program) { return program == "found-tool"; };

    for (const bool commands : {true, false}) {
        const auto offered = SkillLibrary::forAssistant(commands, check);
        for (const auto& c : cases) {
            EXPECT_EQ(findSkill(offered, c.name) != nullptr,
                      commands ? c.withCommands : c.withoutCommands)
                << c.name << (commands ? " with commands" : " without commands");
        }
        EXPECT_EQ(findSkill(offered, "mine")->description, "From the app's folder.");
        EXPECT_EQ(findSkill(offered, "make-with-code") != nullptr, commands);
        EXPECT_TRUE(findSkill(offered, "draft-an-email"));
    }
}

TEST_F(SkillLibraryTest, InstalledLooksOnlyInTheGivenFolders) {
    const fs::path first = outside / "bin1";
    const fs::path second = outside / "bin2";
    const fs::path elsewhere = outside / "elsewhere";
    writeText(second / "tool", "#!/bin/sh\n");
    fs::permissions(second / "tool", fs::perms::owner_all);
    writeText(first / "plain", "not executable");
    fs::create_directories(first / "folder");
    fs::permissions(first / "folder", fs::perms::owner_all);
    writeText(elsewhere / "hidden", "#!/bin/sh\n");
    fs::permissions(elsewhere / "hidden", fs::perms::owner_all);

    const std::vector<fs::path> folders{first, second};
    EXPECT_TRUE(SkillLibrary::installed("tool", folders));
    EXPECT_FALSE(SkillLibrary::installed("plain", folders));
    EXPECT_FALSE(SkillLibrary::installed("folder", folders));
    EXPECT_FALSE(SkillLibrary::installed("hidden", folders));
    EXPECT_FALSE(SkillLibrary::installed("../elsewhere/hidden", folders));
    EXPECT_TRUE(SkillLibrary::installed("sh"));  // on the default list, found without PATH
}

TEST_F(SkillLibraryTest, SaveWritesASlugFolderAndRefusesToOverwriteANewOne) {
    const SkillGuide skill("My Report!", "Writes the report.", "1. Write it.", true);
    const SkillGuide saved = SkillLibrary::save(skill, std::nullopt, app);
    EXPECT_EQ(saved.name, "my-report");
    EXPECT_FALSE(saved.builtIn);
    EXPECT_EQ(saved.source->filePath(), (app / "my-report").string());
    EXPECT_EQ(readText(app / "my-report" / "SKILL.md"),
              "---\nname: my-report\ndescription: \"Writes the report.\"\n---\n\n1. Write it.\n");
    EXPECT_EQ(fs::status(app / "my-report" / "SKILL.md").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    try {
        SkillLibrary::save(SkillGuide("my report", "Another.", "", false), std::nullopt, app);
        ADD_FAILURE() << "saved over an existing skill";
    } catch (const SkillLibrary::ImportError& error) {
        EXPECT_EQ(error, SkillLibrary::ImportError::alreadyThere("my-report"));
        EXPECT_STREQ(error.what(), "You already have a skill called my-report.");
    }
    EXPECT_EQ(SkillLibrary::read(app / "my-report")->description, "Writes the report.");

    // A name with no letter or digit would name the library folder itself.
    for (const auto& [name, description] : {std::pair{"!!!", "d"}, std::pair{"ok", ""}}) {
        try {
            SkillLibrary::save(SkillGuide(name, description, "", false), std::nullopt, app);
            ADD_FAILURE() << name;
        } catch (const SkillLibrary::ImportError& error) {
            EXPECT_EQ(error.kind(), SkillLibrary::ImportError::Kind::noSkill);
        }
    }
    EXPECT_FALSE(fs::exists(app / "SKILL.md"));
}

TEST_F(SkillLibraryTest, SaveOfARenameMovesTheFolder) {
    const SkillGuide alpha =
        SkillLibrary::save(SkillGuide("alpha", "First.", "1. A.", false), std::nullopt, app);
    writeText(app / "alpha" / "helper.py", "print(1)\n");

    SkillGuide edited = alpha;
    edited.name = "beta";
    edited.body = "1. B.";
    const SkillGuide beta = SkillLibrary::save(edited, alpha, app);
    EXPECT_FALSE(fs::exists(app / "alpha"));
    EXPECT_EQ(readText(app / "beta" / "helper.py"), "print(1)\n");
    EXPECT_EQ(SkillLibrary::read(app / "beta")->body, "1. B.");
    EXPECT_EQ(beta.source->filePath(), (app / "beta").string());

    // Renaming onto a folder that exists moves and writes nothing.
    SkillLibrary::save(SkillGuide("gamma", "Third.", "1. C.", false), std::nullopt, app);
    SkillGuide clash = beta;
    clash.name = "gamma";
    EXPECT_THROW(SkillLibrary::save(clash, beta, app), SkillLibrary::ImportError);
    EXPECT_TRUE(fs::exists(app / "beta" / "helper.py"));
    EXPECT_EQ(SkillLibrary::read(app / "gamma")->body, "1. C.");

    // An edited built-in skill, or one from the shared folder, is written anew here.
    writeText(shared / "shared-one" / "SKILL.md", skillText("shared-one"));
    const SkillGuide fromShared = *SkillLibrary::read(shared / "shared-one");
    SkillLibrary::save(fromShared, fromShared, app);
    EXPECT_TRUE(fs::exists(shared / "shared-one" / "SKILL.md"));
    EXPECT_TRUE(fs::exists(app / "shared-one" / "SKILL.md"));
}

TEST_F(SkillLibraryTest, DuplicateCountsUpItsCopies) {
    const SkillGuide& tidy = *findSkill(BuiltInSkills::all(), "tidy-a-folder");
    Strings names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(SkillLibrary::duplicate(tidy, app).name);
    }
    EXPECT_EQ(names,
              (Strings{"tidy-a-folder-copy", "tidy-a-folder-copy-2", "tidy-a-folder-copy-3"}));

    // A name that is not a slug finds its earlier copies by the folder they were saved in.
    const SkillGuide spaced("My Notes", "d", "b", false);
    EXPECT_EQ(SkillLibrary::duplicate(spaced, app).name, "my-notes-copy");
    EXPECT_EQ(SkillLibrary::duplicate(spaced, app).name, "my-notes-copy-2");
}

TEST_F(SkillLibraryTest, RemoveMovesTheFolderToTheTrash) {
    const SkillGuide saved =
        SkillLibrary::save(SkillGuide("old-one", "d", "b", false), std::nullopt, app);
    SkillLibrary::remove(saved);
    EXPECT_FALSE(fs::exists(app / "old-one"));
    EXPECT_TRUE(fs::exists(trash / "files" / "old-one" / "SKILL.md"));
    const std::string info = readText(trash / "info" / "old-one.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path=" + (app / "old-one").string()), std::string::npos);

    const auto builtInCount = SkillLibrary::load(app).size();
    SkillLibrary::remove(BuiltInSkills::all().front());
    EXPECT_EQ(SkillLibrary::load(app).size(), builtInCount);

    EXPECT_THROW(SkillLibrary::remove(saved), FileError);  // already gone
}

TEST_F(SkillLibraryTest, InstallOfAFileCopiesOnlyIt) {
    writeText(outside / "download" / "Skill.MD", skillText("pdf-tools"));
    writeText(outside / "download" / "other.txt", "not part of it");
    const SkillGuide installed = SkillLibrary::install(outside / "download" / "Skill.MD", app);
    EXPECT_EQ(installed.name, "pdf-tools");
    EXPECT_EQ(installed.source->filePath(), (outside / "download").string());
    EXPECT_EQ(readText(app / "pdf-tools" / "SKILL.md"), skillText("pdf-tools"));
    EXPECT_EQ(std::distance(fs::directory_iterator(app / "pdf-tools"), {}), 1);

    try {
        SkillLibrary::install(outside / "download" / "Skill.MD", app);
        ADD_FAILURE() << "installed twice";
    } catch (const SkillLibrary::ImportError& error) {
        EXPECT_EQ(error, SkillLibrary::ImportError::alreadyThere("pdf-tools"));
    }
}

TEST_F(SkillLibraryTest, InstallOfAFolderCopiesAllOfItWithLinksAsLinks) {
    const fs::path chosen = outside / "Web Skill";
    writeText(chosen / "SKILL.md", skillText("web-skill"));
    writeText(chosen / "scripts" / "run.sh", "#!/bin/sh\n");
    writeText(outside / "secret.txt", "private");
    fs::create_symlink(outside / "secret.txt", chosen / "scripts" / "link");

    SkillLibrary::install(chosen, app);
    EXPECT_EQ(readText(app / "web-skill" / "scripts" / "run.sh"), "#!/bin/sh\n");
    EXPECT_TRUE(fs::is_symlink(app / "web-skill" / "scripts" / "link"));
    EXPECT_EQ(fs::read_symlink(app / "web-skill" / "scripts" / "link"), outside / "secret.txt");
    EXPECT_EQ(SkillLibrary::load(app).back().name, "web-skill");
}

// A folder that holds the library (its own or a parent, or a link to one) would be copied into
// its own copy: it is refused and nothing is written.
TEST_F(SkillLibraryTest, InstallRefusesAFolderThatHoldsTheLibrary) {
    writeText(app.parent_path() / "SKILL.md", skillText("everything"));
    writeText(app / "SKILL.md", skillText("library"));
    fs::create_directories(outside);
    fs::create_symlink(app.parent_path(), outside / "link-above");
    for (const fs::path& chosen : {app.parent_path(), app, outside / "link-above"}) {
        try {
            SkillLibrary::install(chosen, app);
            ADD_FAILURE() << chosen;
        } catch (const SkillLibrary::ImportError& error) {
            EXPECT_EQ(error.kind(), SkillLibrary::ImportError::Kind::holdsLibrary) << chosen;
        }
    }
    EXPECT_FALSE(fs::exists(app / "everything"));
    EXPECT_FALSE(fs::exists(app / "library"));
}

TEST_F(SkillLibraryTest, InstallRefusesNamesThatLeaveTheLibrary) {
    for (const char* name : {"../escaped", "a/b", "..", "."}) {
        fs::remove_all(outside);
        writeText(outside / "x" / "SKILL.md", skillText(name));
        try {
            SkillLibrary::install(outside / "x", app);
            ADD_FAILURE() << name;
        } catch (const SkillLibrary::ImportError& error) {
            EXPECT_EQ(error.kind(), SkillLibrary::ImportError::Kind::noSkill) << name;
        }
    }
    EXPECT_FALSE(fs::exists(app.parent_path() / "escaped"));
    EXPECT_FALSE(fs::exists(app / "a"));

    fs::create_directories(outside / "empty");
    EXPECT_THROW(SkillLibrary::install(outside / "empty", app), SkillLibrary::ImportError);
}

}  // namespace
}  // namespace tovin
