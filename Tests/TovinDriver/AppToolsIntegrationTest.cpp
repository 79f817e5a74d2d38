#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppTools.h"
#include "DesktopWindows.h"
#include "McpServer.h"
#include "Support/FocusLock.h"
#include "Support/ProcFile.h"
#include "X11Desktop.h"
#include "X11Input.h"

namespace tovin::driver {
namespace {

// The table labelled "Cells" has rows "1" to "3" made from its Table interface, each the parent
// of its cells, which read "A1" to "C3"; the toolkit's own cells and row headers are not repeated.
void expectRowsOfCells(const nlohmann::json& elements, const std::string& outline) {
    const nlohmann::json* table = nullptr;
    for (const auto& element : elements) {
        if (element.at("label") == "Cells") {
            table = &element;
        }
    }
    ASSERT_NE(table, nullptr) << outline;
    std::vector<std::string> rows, cells;
    for (const auto& element : elements) {
        if (element.at("parent_index") != table->at("element_index")) {
            continue;
        }
        EXPECT_NE(element.at("role"), "table cell") << outline;
        EXPECT_NE(element.at("role"), "table row header") << outline;
        if (element.at("role") == "table row") {
            rows.push_back(element.at("label"));
            for (const auto& cell : elements) {
                if (cell.at("parent_index") == element.at("element_index")) {
                    EXPECT_EQ(cell.at("role"), "table cell");
                    cells.push_back(cell.at("label"));
                }
            }
        }
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"1", "2", "3"})) << outline;
    EXPECT_EQ(cells,
              (std::vector<std::string>{"A1", "B1", "C1", "A2", "B2", "C2", "A3", "B3", "C3"}))
        << outline;
}

// The GTK "Fixture Notes" window, installed as a desktop entry in a data folder of the test's
// own and started through "launch_app".
class AppToolsIntegration : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ =
            std::filesystem::temp_directory_path() / ("tovin-apptools-" + std::to_string(getpid()));
        std::filesystem::create_directories(data_ / "applications");
        std::ofstream(data_ / "applications" / "fixture-notes.desktop")
            << "[Desktop Entry]\nType=Application\nName=Fixture Notes\nExec=/usr/bin/python3 "
            << TOVIN_DRIVER_FIXTURES "/fixture_notes.py\n";
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv("TOVIN_FIXTURE_OWNER", std::to_string(getpid()).c_str(), 1);
        addAppTools(table_, windows_, apps_);

        const ToolResult launched = call("launch_app", {{"bundle_id", "fixture-notes"}});
        ASSERT_FALSE(launched.isError) << launched.texts.at(0);
        pid_ = launched.structured.at("pid").get<std::int64_t>();
        ASSERT_GT(pid_, 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto onScreen = [this] {
            const auto windows = desktop_.windows(pid_);
            return std::any_of(windows.begin(), windows.end(),
                               [](const WindowInfo& window) { return window.onScreen; });
        };
        while (!onScreen()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no window";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    void TearDown() override {
        if (pid_ > 0) {
            // It ends a moment later; the next test's list of running apps must not still see it.
            test::endProcess(static_cast<pid_t>(pid_));
        }
        unsetenv("XDG_DATA_HOME");
        unsetenv("TOVIN_FIXTURE_OWNER");
        std::error_code ignored;
        std::filesystem::remove_all(data_, ignored);
    }

    ToolResult call(const std::string& name, nlohmann::json arguments) {
        const Tool* tool = table_.find(name);
        EXPECT_NE(tool, nullptr) << name;
        try {
            return tool->run(arguments);
        } catch (const ToolFailure& failure) {
            return ToolResult{{failure.what()}, {}, nullptr, true};
        }
    }

    nlohmann::json look() {
        const ToolResult state = call("get_window_state", {{"pid", pid_}, {"max_elements", 600}});
        EXPECT_FALSE(state.isError) << state.texts.at(0);
        outline_ = state.texts.at(0);
        pictures_ = state.pngs.size();
        return state.structured.at("elements");
    }

    static const nlohmann::json* labelled(const nlohmann::json& elements,
                                          const std::string& label) {
        for (const auto& element : elements) {
            if (element.at("label") == label) {
                return &element;
            }
        }
        return nullptr;
    }

    // Waits for the window to show `label` somewhere in its tree.
    bool shows(const std::string& label) {
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (labelled(look(), label)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::string token(const std::string& label) {
        const nlohmann::json elements = look();
        const auto* element = labelled(elements, label);
        EXPECT_NE(element, nullptr) << label;
        return element ? element->at("element_token").get<std::string>() : "";
    }

    std::filesystem::path data_;
    X11Desktop desktop_;
    X11Input input_{desktop_};
    AccessibleApps apps_;
    DesktopWindows windows_{desktop_, input_, apps_};
    ToolTable table_;
    std::int64_t pid_ = 0;
    std::string outline_;
    std::size_t pictures_ = 0;
};

TEST_F(AppToolsIntegration, PermissionsAndTheRunningAppInTheList) {
    EXPECT_EQ(call("check_permissions", {{"prompt", false}}).texts.at(0), "Accessibility: granted");
    // Another face of the same program (its settings) is not the running app.
    std::ofstream(data_ / "applications" / "fixture-notes-settings.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture Notes Settings\nExec=/usr/bin/python3 "
        << TOVIN_DRIVER_FIXTURES "/fixture_notes.py --settings\n";
    const ToolResult apps = call("list_apps", nlohmann::json::object());
    int found = 0;
    for (const auto& app : apps.structured.at("apps")) {
        if (app.at("bundle_id") == "fixture-notes") {
            ++found;
            EXPECT_EQ(app.at("name"), "Fixture Notes");
            EXPECT_EQ(app.at("running"), true);
            EXPECT_EQ(app.value("pid", 0), pid_);
        } else if (app.at("bundle_id") == "fixture-notes-settings") {
            ++found;
            EXPECT_EQ(app.at("running"), false) << app.dump();
        }
    }
    EXPECT_EQ(found, 2);
    EXPECT_TRUE(call("launch_app", {{"bundle_id", "no-such-app"}}).isError);
    EXPECT_TRUE(call("launch_app", {{"bundle_id", "../escape"}}).isError);
}

TEST_F(AppToolsIntegration, WindowStateGivesTheMembersTheConnectorReads) {
    const nlohmann::json elements = look();
    EXPECT_TRUE(outline_.starts_with("window_id=")) << outline_;
    EXPECT_NE(outline_.find("] push button (Save)"), std::string::npos) << outline_;
    EXPECT_NE(outline_.find("] menu (File)"), std::string::npos) << outline_;
    EXPECT_EQ(pictures_, 1u);
    struct Expected {
        const char* label;
        const char* role;
        const char* subrole;
    };
    for (const Expected& expected :
         {Expected{"Save", "push button", ""}, Expected{"Subject", "text", ""},
          Expected{"Password", "password text", ""}, Expected{"File", "menu", ""}}) {
        const auto* element = labelled(elements, expected.label);
        ASSERT_NE(element, nullptr) << expected.label << "\n" << outline_;
        EXPECT_EQ(element->at("role"), expected.role) << expected.label;
        EXPECT_EQ(element->at("subrole"), expected.subrole) << expected.label;
        EXPECT_FALSE(element->at("element_token").get<std::string>().empty());
        EXPECT_TRUE(element->at("parent_index").is_number_integer());
        EXPECT_TRUE(element->contains("help"));
    }
    const auto* save = labelled(elements, "Save");
    EXPECT_NE(std::find(save->at("actions").begin(), save->at("actions").end(), "click"),
              save->at("actions").end());
    EXPECT_TRUE(elements.at(0).at("parent_index").is_null());
    const auto* separator = labelled(elements, "∶");
    ASSERT_NE(separator, nullptr) << outline_;
    EXPECT_EQ(separator->at("role"), "label") << outline_;
    // The note's body, in a notebook page that GTK gives no box.
    EXPECT_TRUE(std::any_of(elements.begin(), elements.end(), [](const nlohmann::json& element) {
        return element.at("role") == "text" && element.value("value", "") == "Dear Ada";
    })) << outline_;

    expectRowsOfCells(elements, outline_);

    EXPECT_EQ(call("get_window_state", {{"pid", pid_}, {"max_elements", 3}})
                  .structured.at("elements")
                  .size(),
              3u);
    EXPECT_TRUE(call("get_window_state", {{"pid", 999999}}).isError);
}

TEST_F(AppToolsIntegration, ClicksTypingKeysAndMenusReachTheApp) {
    test::DriverFocusLock focus;
    EXPECT_FALSE(call("click", {{"pid", pid_}, {"element_token", token("Save")}}).isError);
    EXPECT_TRUE(shows("Saved")) << outline_;

    EXPECT_FALSE(
        call("type_text", {{"pid", pid_}, {"element_token", token("Subject")}, {"text", "one two"}})
            .isError);
    EXPECT_TRUE(shows("Subject: one two")) << outline_;

    // A drop-down with a field of its own takes any text there, and shows it as its value.
    const ToolResult typed = call(
        "type_text", {{"pid", pid_}, {"element_token", token("Search for:")}, {"text", "gamma"}});
    EXPECT_FALSE(typed.isError) << typed.texts.at(0);
    EXPECT_TRUE(shows("Search: gamma")) << outline_;
    const nlohmann::json elements = look();
    const auto* search = labelled(elements, "Search for:");
    ASSERT_NE(search, nullptr) << outline_;
    EXPECT_EQ(search->at("role"), "combo box");
    EXPECT_EQ(search->value("value", ""), "gamma") << outline_;
    // One of its options is chosen from its list.
    const ToolResult chosen = call(
        "type_text", {{"pid", pid_}, {"element_token", token("Search for:")}, {"text", "beta"}});
    EXPECT_FALSE(chosen.isError) << chosen.texts.at(0);
    EXPECT_TRUE(shows("Search: beta")) << outline_;

    EXPECT_FALSE(call("hotkey", {{"pid", pid_}, {"keys", {"ctrl", "n"}}}).isError);
    EXPECT_TRUE(shows("Hotkey new")) << outline_;

    EXPECT_FALSE(call("invoke_menu", {{"pid", pid_}, {"path", {"file", "New"}}}).isError);
    EXPECT_TRUE(shows("New note")) << outline_;

    EXPECT_TRUE(call("invoke_menu", {{"pid", pid_}, {"path", {"Edit"}}}).isError);
    EXPECT_TRUE(call("click", {{"pid", pid_}, {"element_token", "nobody:/none"}}).isError);
}

// Keys that open a dialog a moment later are answered once the dialog has come, by the app's own
// reports; keys that open nothing say so after the bound, having done what they do.
TEST_F(AppToolsIntegration, KeysAwaitTheWindowTheyOpen) {
    test::DriverFocusLock focus;
    look();
    const ToolResult opening =
        call("hotkey", {{"pid", pid_}, {"keys", {"ctrl", "f"}}, {"await_window", true}});
    ASSERT_FALSE(opening.isError) << opening.texts.at(0);
    EXPECT_EQ(opening.structured.value("opened", nlohmann::json()), true);
    // The dialog is there for the look that follows at once.
    bool dialog = false;
    for (const WindowInfo& window : windows_.windows(pid_)) {
        dialog = dialog || window.title == "Find Notes";
    }
    EXPECT_TRUE(dialog);
    call("press_key", {{"pid", pid_}, {"key", "escape"}});

    const ToolResult quiet =
        call("hotkey", {{"pid", pid_}, {"keys", {"ctrl", "n"}}, {"await_window", true}});
    ASSERT_FALSE(quiet.isError) << quiet.texts.at(0);
    EXPECT_EQ(quiet.structured.value("opened", nlohmann::json()), false);
    EXPECT_TRUE(labelled(look(), "Hotkey new")) << outline_;
}

// A dialog's fields go by the captions a person reads on their left, wherever the toolkit lists
// them; a number field takes what is typed as its new text; a choice already made stays made.
TEST_F(AppToolsIntegration, FieldsByTheirCaptionsAndChoicesAlreadyMade) {
    const nlohmann::json elements = look();
    const auto* width = labelled(elements, "Width:");
    ASSERT_NE(width, nullptr) << outline_;
    EXPECT_EQ(width->at("role"), "text");
    EXPECT_EQ(width->value("value", ""), "5 cm");
    const auto* height = labelled(elements, "Height:");
    ASSERT_NE(height, nullptr) << outline_;
    EXPECT_EQ(height->at("role"), "spin button");

    const ToolResult typed =
        call("type_text", {{"pid", pid_}, {"element_token", token("Height:")}, {"text", "12 cm"}});
    ASSERT_FALSE(typed.isError) << typed.texts.at(0);
    EXPECT_EQ(typed.texts.at(0), "Typed. “Height:” now reads “12 cm”.");

    const ToolResult again = call("click", {{"pid", pid_}, {"element_token", token("Portrait")}});
    EXPECT_FALSE(again.isError) << again.texts.at(0);
    EXPECT_EQ(again.texts.at(0), "“Portrait” was already selected.");
    EXPECT_FALSE(call("click", {{"pid", pid_}, {"element_token", token("Landscape")}}).isError);
    EXPECT_TRUE(shows("Landscape")) << outline_;
}

// Typing replaces a one-line field's whole text, as a person selects it all first: a file name
// whose stem is selected as it takes the focus (a save panel's) gets the name typed, not the
// stem replaced. A field that reads otherwise than typed fails the step with both.
TEST_F(AppToolsIntegration, TypingIntoAFieldGivesItTheWholeTextTyped) {
    const ToolResult named =
        call("type_text",
             {{"pid", pid_}, {"element_token", token("File name")}, {"text", "budget.txt"}});
    ASSERT_FALSE(named.isError) << named.texts.at(0);
    EXPECT_EQ(named.texts.at(0), "Typed. “File name” now reads “budget.txt”.");
    const nlohmann::json elements = look();
    const auto* field = labelled(elements, "File name");
    ASSERT_NE(field, nullptr) << outline_;
    EXPECT_EQ(field->value("value", ""), "budget.txt") << outline_;

    const ToolResult capitals =
        call("type_text", {{"pid", pid_}, {"element_token", token("Code")}, {"text", "ab"}});
    EXPECT_TRUE(capitals.isError);
    EXPECT_EQ(capitals.texts.at(0),
              "The typing didn’t reach “Code” as typed. It reads “AB”, not “ab”.");
}

// Lines typed into a text view are its paragraphs, read back as the paragraphs that changed; the
// caret stays after them, so what is typed next goes on from there.
TEST_F(AppToolsIntegration, LinesTypedIntoATextViewBecomeItsParagraphs) {
    test::DriverFocusLock focus;
    const auto body = [this]() -> std::string {
        for (const auto& element : look()) {
            if (element.at("role") == "text" &&
                element.value("value", "").starts_with("Dear Ada")) {
                return element.at("element_token");
            }
        }
        return "";
    };
    const std::string token = body();
    ASSERT_FALSE(token.empty()) << outline_;
    const ToolResult typed =
        call("type_text", {{"pid", pid_}, {"element_token", token}, {"text", "\nP1\nP2"}});
    ASSERT_FALSE(typed.isError) << typed.texts.at(0);
    EXPECT_EQ(typed.texts.at(0), "Typed. Its changed paragraphs read “P1”, “P2”.");
    const ToolResult more =
        call("type_text", {{"pid", pid_}, {"element_token", token}, {"text", " and P3"}});
    ASSERT_FALSE(more.isError) << more.texts.at(0);
    EXPECT_NE(more.texts.at(0).find("P2 and P3”"), std::string::npos) << more.texts.at(0);
}

// A button of an icon alone is named by its tooltip (GTK 3 gives it as the name itself), else
// by its place in its row, and says so.
TEST_F(AppToolsIntegration, ButtonsWithoutNamesGoByTheirTooltipOrTheirPlace) {
    const nlohmann::json elements = look();
    for (const char* label : {"Bold", "button 2 of 3 in its row", "button 3 of 3 in its row"}) {
        const auto* button = labelled(elements, label);
        ASSERT_NE(button, nullptr) << label << "\n" << outline_;
        EXPECT_EQ(button->at("role"), "push button");
    }
    EXPECT_NE(outline_.find("push button (button 2 of 3 in its row) named by its place"),
              std::string::npos)
        << outline_;
}

// GTK's file chooser, a second window of the app, read by its window id.
// A launcher's splash screen is not the app's window: the windows of the app it started are,
// while the splash still shows.
TEST_F(AppToolsIntegration, ALaunchersSplashScreenGivesWayToTheAppsWindows) {
    std::ofstream(data_ / "applications" / "fixture-launcher.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture Launcher\nExec=/usr/bin/python3 "
        << TOVIN_DRIVER_FIXTURES "/fixture_launcher.py\n";
    const ToolResult launched = call("launch_app", {{"bundle_id", "fixture-launcher"}});
    ASSERT_FALSE(launched.isError) << launched.texts.at(0);
    std::int64_t launcher = launched.structured.at("pid").get<std::int64_t>();
    std::int64_t app = 0;
    struct Ended {
        std::int64_t& launcher;
        std::int64_t& app;
        ~Ended() {
            for (const std::int64_t pid : {app, launcher}) {
                if (pid > 0) {
                    test::endProcess(static_cast<pid_t>(pid));
                }
            }
        }
    } ended{launcher, app};
    std::vector<WindowInfo> windows;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        windows = windows_.windows(launcher);
    } while ((windows.empty() || windows.front().title != "Fixture Notes") &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows.front().title, "Fixture Notes");
    app = windows.front().pid;
    EXPECT_NE(app, launcher);
    const auto own = desktop_.windows(launcher);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(own.front().splash && own.front().onScreen);
    const ToolResult state = call("get_window_state", {{"pid", launcher}, {"max_elements", 50}});
    ASSERT_FALSE(state.isError) << state.texts.at(0);
    EXPECT_NE(state.texts.at(0).find("] frame (Fixture Notes)"), std::string::npos)
        << state.texts.at(0);
}

// A list of more rows than a reading takes shows its rows in view and how many it holds, not an
// empty list.
TEST_F(AppToolsIntegration, ALongListShowsItsFirstRowsAndHowManyItHolds) {
    std::ofstream(data_ / "applications" / "fixture-list.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture List\nExec=/usr/bin/python3 "
        << TOVIN_DRIVER_FIXTURES "/fixture_list.py\n";
    const ToolResult launched = call("launch_app", {{"bundle_id", "fixture-list"}});
    ASSERT_FALSE(launched.isError) << launched.texts.at(0);
    const std::int64_t list = launched.structured.at("pid").get<std::int64_t>();
    struct Ended {
        std::int64_t pid;
        ~Ended() { test::endProcess(static_cast<pid_t>(pid)); }
    } ended{list};
    std::string outline;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (outline.find("Row 1") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const ToolResult state = call("get_window_state", {{"pid", list}, {"max_elements", 600}});
        outline = state.texts.empty() ? "" : state.texts.at(0);
    }
    EXPECT_NE(outline.find("] list item (Row 1)"), std::string::npos) << outline;
    EXPECT_EQ(outline.find("(Row 4999)"), std::string::npos) << outline;
    EXPECT_NE(
        outline.find("] list box (5000 rows, the first and those around the selection below;"),
        std::string::npos)
        << outline;
}

// Controls at every depth are read, in the window's order, and nothing of a hidden part is: a
// button under twelve nested boxes, a field after them; the button in a hidden box shows nowhere.
TEST_F(AppToolsIntegration, ControlsAtEveryDepthAndNothingOfAHiddenPart) {
    std::ofstream(data_ / "applications" / "fixture-deep.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture Deep\nExec=/usr/bin/python3 "
        << TOVIN_DRIVER_FIXTURES "/fixture_deep.py\n";
    const ToolResult launched = call("launch_app", {{"bundle_id", "fixture-deep"}});
    ASSERT_FALSE(launched.isError) << launched.texts.at(0);
    const std::int64_t deep = launched.structured.at("pid").get<std::int64_t>();
    struct Ended {
        std::int64_t pid;
        ~Ended() { test::endProcess(static_cast<pid_t>(pid)); }
    } ended{deep};
    std::string outline;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (outline.find("value=\"Last\"") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const ToolResult state = call("get_window_state", {{"pid", deep}, {"max_elements", 600}});
        outline = state.texts.empty() ? "" : state.texts.at(0);
    }
    const auto top = outline.find("push button (Top)");
    const auto deepest = outline.find("push button (Deep)");
    const auto last = outline.find("value=\"Last\"");
    ASSERT_NE(top, std::string::npos) << outline;
    ASSERT_NE(deepest, std::string::npos) << outline;
    ASSERT_NE(last, std::string::npos) << outline;
    EXPECT_LT(top, deepest) << outline;
    EXPECT_LT(deepest, last) << outline;
    EXPECT_EQ(outline.find("Hidden"), std::string::npos) << outline;
}

// A row far below the rows a look reads is reached by its text, without reading the rows between:
// the list scrolls to it and chooses it, and the next look shows it with the rows around it. A
// text no row has is said so.
TEST_F(AppToolsIntegration, ARowFarDownALongListIsReachedByItsText) {
    test::DriverFocusLock focus;
    std::ofstream(data_ / "applications" / "fixture-list.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fixture List\nExec=/usr/bin/python3 "
        << TOVIN_DRIVER_FIXTURES "/fixture_list.py\n";
    const ToolResult launched = call("launch_app", {{"bundle_id", "fixture-list"}});
    ASSERT_FALSE(launched.isError) << launched.texts.at(0);
    const std::int64_t list = launched.structured.at("pid").get<std::int64_t>();
    struct Ended {
        std::int64_t pid;
        ~Ended() { test::endProcess(static_cast<pid_t>(pid)); }
    } ended{list};
    const auto listed = [&](const std::string& role,
                            const std::string& label) -> std::optional<nlohmann::json> {
        const ToolResult state = call("get_window_state", {{"pid", list}, {"max_elements", 600}});
        outline_ = state.texts.empty() ? "" : state.texts.at(0);
        if (state.isError) {
            return std::nullopt;
        }
        for (const auto& element : state.structured.at("elements")) {
            if (element.at("role") == role && (label.empty() || element.at("label") == label)) {
                return element;
            }
        }
        return std::nullopt;
    };
    std::optional<nlohmann::json> box;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!(box = listed("list box", "")) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(box) << outline_;
    const std::string token = box->at("element_token");

    const ToolResult scrolled =
        call("scroll", {{"pid", list}, {"element_token", token}, {"row", "Row 1500"}});
    ASSERT_FALSE(scrolled.isError) << scrolled.texts.at(0);
    EXPECT_EQ(scrolled.texts.at(0), "Scrolled “Row 1500” into view.");
    // The next look reads the row reached, chosen, among the rows around it.
    std::optional<nlohmann::json> row;
    const auto relaid = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(row = listed("list item", "Row 1500")) && std::chrono::steady_clock::now() < relaid) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(row) << outline_;
    EXPECT_NE(outline_.find("(Row 1499)"), std::string::npos) << outline_;
    EXPECT_NE(outline_.find("list item (Row 1500) [selected"), std::string::npos) << outline_;
    EXPECT_EQ(outline_.find("(Row 1000)"), std::string::npos) << outline_;

    const ToolResult missing =
        call("scroll", {{"pid", list},
                        {"element_token", listed("list box", "")->at("element_token")},
                        {"row", "Row 9999"}});
    EXPECT_TRUE(missing.isError);
    EXPECT_EQ(missing.texts.at(0).find("No row of "), 0u) << missing.texts.at(0);
    EXPECT_NE(missing.texts.at(0).find(" reads “Row 9999”."), std::string::npos)
        << missing.texts.at(0);
}

TEST_F(AppToolsIntegration, FileChooserWindowReadsAsAFileChooser) {
    ASSERT_FALSE(call("click", {{"pid", pid_}, {"element_token", token("Open…")}}).isError);
    std::optional<WindowInfo> chooser;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!chooser && std::chrono::steady_clock::now() < deadline) {
        for (const WindowInfo& window : desktop_.windows(pid_)) {
            if (window.title == "Open Notes" && window.onScreen) {
                chooser = window;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(chooser.has_value());
    const ToolResult state =
        call("get_window_state",
             {{"pid", pid_}, {"window_id", chooser->windowId}, {"max_elements", 600}});
    ASSERT_FALSE(state.isError) << state.texts.at(0);
    EXPECT_EQ(state.structured.at("window_id"), chooser->windowId);
    const auto& elements = state.structured.at("elements");
    EXPECT_TRUE(std::any_of(elements.begin(), elements.end(), [](const nlohmann::json& element) {
        return element.at("role") == "file chooser";
    })) << state.texts.at(0);
}

// The Qt "Fixture Notes": Qt keeps no cache and shows a table as headers and cells only.
TEST(AppToolsQt, TableRowsAndAPressInAQtWindow) {
    setenv("TOVIN_FIXTURE_OWNER", std::to_string(getpid()).c_str(), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        execl(TOVIN_FIXTURE_APP, TOVIN_FIXTURE_APP, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    X11Desktop desktop;
    X11Input input(desktop);
    AccessibleApps apps;
    DesktopWindows windows(desktop, input, apps);
    ToolTable table;
    addAppTools(table, windows, apps);
    const auto run = [&](const char* name, const nlohmann::json& arguments) {
        try {
            return table.find(name)->run(arguments);
        } catch (const ToolFailure& failure) {
            return ToolResult{{failure.what()}, {}, nullptr, true};
        }
    };
    const auto labelOf = [](const ToolResult& state, const std::string& label) {
        for (const auto& element : state.structured.at("elements")) {
            if (element.at("label") == label) {
                return element;
            }
        }
        return nlohmann::json();
    };
    ToolResult state;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = run("get_window_state", {{"pid", pid}, {"max_elements", 600}});
    } while ((state.isError || labelOf(state, "Cells").is_null()) &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(state.isError) << state.texts.at(0);
    expectRowsOfCells(state.structured.at("elements"), state.texts.at(0));

    const nlohmann::json save = labelOf(state, "Save");
    ASSERT_FALSE(save.is_null()) << state.texts.at(0);
    EXPECT_EQ(save.at("role"), "push button");
    EXPECT_FALSE(run("click", {{"pid", pid}, {"element_token", save.at("element_token")}}).isError);
    bool saved = false;
    for (int attempt = 0; attempt < 40 && !saved; ++attempt) {
        saved = !labelOf(run("get_window_state", {{"pid", pid}}), "Saved").is_null();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(saved);

    // Typing into a cell reaches the cell, as a person's typing and Enter do: read back by its
    // address.
    const nlohmann::json cell = labelOf(state, "B2");
    ASSERT_FALSE(cell.is_null()) << state.texts.at(0);
    const ToolResult typed = run(
        "type_text", {{"pid", pid}, {"element_token", cell.at("element_token")}, {"text", "42"}});
    EXPECT_FALSE(typed.isError) << typed.texts.at(0);
    // The cell keeps its place: found again by its row and column.
    bool reads = false;
    std::string seen;
    for (int attempt = 0; attempt < 40 && !reads; ++attempt) {
        const ToolResult now = run("get_window_state", {{"pid", pid}, {"max_elements", 600}});
        if (!now.isError) {
            seen = now.texts.at(0);
            for (const auto& element : now.structured.at("elements")) {
                if (element.value("role", "") == "table cell" && element.value("row", -1) == 1 &&
                    element.value("column", -1) == 1) {
                    reads =
                        element.value("label", "") == "42" || element.value("value", "") == "42";
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(reads) << typed.texts.at(0) << "\n" << seen;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    unsetenv("TOVIN_FIXTURE_OWNER");
}

// A dialog's buttons that carry no words and no icon go by their place in its row, the default
// one as such, and the look says the name is made up; a tooltip still names its button.
TEST(AppToolsQt, ADialogsNamelessButtonsGoByTheirPlace) {
    setenv("TOVIN_FIXTURE_OWNER", std::to_string(getpid()).c_str(), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        setenv("FIXTURE_DIALOG", "unnamed", 1);
        execl(TOVIN_FIXTURE_APP, TOVIN_FIXTURE_APP, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    X11Desktop desktop;
    X11Input input(desktop);
    AccessibleApps apps;
    DesktopWindows windows(desktop, input, apps);
    ToolTable table;
    addAppTools(table, windows, apps);
    ToolResult state;
    const auto buttons = [&] {
        std::map<std::string, std::string> named;  // label: how it was named, if made up
        for (const auto& element : state.structured.at("elements")) {
            if (element.value("role", "") == "push button") {
                const std::string outline = state.texts.at(0);
                const std::string line = "(" + element.value("label", "") + ") named by ";
                const auto at = outline.find(line);
                named[element.value("label", "")] =
                    at == std::string::npos
                        ? ""
                        : outline.substr(at + line.size(),
                                         outline.find('\n', at) - at - line.size());
            }
        }
        return named;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        try {
            state = table.find("get_window_state")->run({{"pid", pid}, {"max_elements", 600}});
        } catch (const ToolFailure& failure) {
            state = ToolResult{{failure.what()}, {}, nullptr, true};
        }
    } while ((state.isError || buttons().size() < 3) &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(state.isError) << state.texts.at(0);
    const auto named = buttons();
    EXPECT_EQ(named.size(), 3U) << state.texts.at(0);
    EXPECT_EQ(named.count("Help") ? named.at("Help") : "missing", "its tooltip")
        << state.texts.at(0);
    EXPECT_EQ(named.count("the dialog's default button") ? named.at("the dialog's default button")
                                                         : "missing",
              "its place")
        << state.texts.at(0);
    // Cancel, wherever the platform's order puts it.
    EXPECT_TRUE(std::ranges::any_of(named, [](const auto& button) {
        return button.first.starts_with("the dialog's ") && button.first.ends_with(" button") &&
               button.first != "the dialog's default button" && button.second == "its place";
    })) << state.texts.at(0);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    unsetenv("TOVIN_FIXTURE_OWNER");
}

// A sheet with far more cells than a reading takes (2000 rows of 40), scrolled down and to the
// right: only its part on the screen is read, each row by its own number and each cell with its
// column, so that its address is the one the sheet shows.
TEST(AppToolsQt, ASheetIsReadByItsPartOnTheScreen) {
    setenv("TOVIN_FIXTURE_OWNER", std::to_string(getpid()).c_str(), 1);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        setenv("FIXTURE_SHEET", "1", 1);
        execl(TOVIN_FIXTURE_APP, TOVIN_FIXTURE_APP, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    X11Desktop desktop;
    X11Input input(desktop);
    AccessibleApps apps;
    DesktopWindows windows(desktop, input, apps);
    ToolTable table;
    addAppTools(table, windows, apps);
    nlohmann::json elements;
    std::string outline;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int cells = 0;
    while (cells == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        try {
            const ToolResult state = table.find("get_window_state")->run({{"pid", pid}});
            elements = state.structured.at("elements");
            outline = state.texts.at(0);
        } catch (const ToolFailure&) {
            continue;
        }
        cells = static_cast<int>(std::count_if(elements.begin(), elements.end(), [](const auto& e) {
            return e.at("role") == "table cell";
        }));
    }
    EXPECT_GT(cells, 4) << outline;
    EXPECT_LT(cells, 200) << "more than the part on the screen was read\n" << outline;
    std::map<int, std::string> rowLabels;
    for (const auto& element : elements) {
        if (element.at("role") == "table row") {
            rowLabels[element.at("element_index").get<int>()] = element.at("label");
        }
    }
    for (const auto& element : elements) {
        if (element.at("role") != "table cell") {
            continue;
        }
        // Each cell holds its own address: its row's label and its column say the same.
        const int column = element.at("column").get<int>();
        const std::string letters = column < 26
                                        ? std::string(1, static_cast<char>('A' + column))
                                        : std::string{static_cast<char>('A' + column / 26 - 1),
                                                      static_cast<char>('A' + column % 26)};
        const std::string row = rowLabels.at(element.at("parent_index").get<int>());
        EXPECT_EQ(element.at("label"), letters + row) << outline;
        EXPECT_EQ(element.at("row").get<int>() + 1, std::stoi(row));
        EXPECT_GE(std::stoi(row), 95) << "the sheet is scrolled to row 100";
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    unsetenv("TOVIN_FIXTURE_OWNER");
}

}  // namespace
}  // namespace tovin::driver
