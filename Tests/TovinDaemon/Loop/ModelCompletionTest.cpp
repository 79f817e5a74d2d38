#include "TovinDaemon/Loop/ModelCompletion.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovin {
namespace {

TEST(ModelCompletionTest, OnlyAPlainNoMeansNotDone) {
    const std::string notVisible = "the result is not visible yet";
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {R"({"complete": false})", notVisible},
        {R"(Here you go: {"complete": false, "missing": "  the total row \t"} done)",
         "the total row"},
        {R"({"complete": false, "missing": " \t "})", notVisible},
        {R"({"complete": false, "missing": 3})", notVisible},
        {R"({"complete": 0, "missing": "a chart"})", "a chart"},
        {R"({"complete": "false", "missing": "a chart"})", std::nullopt},
        {R"({"complete": 2, "missing": "a chart"})", std::nullopt},
        {R"({"complete": 1, "missing": "a chart"})", std::nullopt},
        {R"({"complete": true})", std::nullopt},
        {R"({"missing": "a chart"})", std::nullopt},
        {"Looks complete to me.", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [reply, missing] : cases) {
        EXPECT_EQ(ModelCompletion::verdict(reply), missing) << reply;
    }
}

TEST(ModelCompletionTest, ShowsFilesApartFromTheRestOfTheScreen) {
    ScreenSnapshot snapshot;
    snapshot.title = "Expenses";
    const auto element = [](std::string role, std::string label) {
        ScreenElement made;
        made.role = std::move(role);
        made.label = std::move(label);
        return made;
    };
    snapshot.elements = {element("heading", "March"), element("file", "~/Shared/Task/a.xlsx"),
                         element("cell", "Total 42"), element("file", "~/Shared/Task/b.pdf")};
    EXPECT_EQ(ModelCompletion::shown(snapshot),
              (ModelCompletion::ShownScreen{{"~/Shared/Task/a.xlsx", "~/Shared/Task/b.pdf"},
                                            "Expenses\nMarch\nTotal 42"}));
}

}  // namespace
}  // namespace tovin
