#include "TovinCore/Specialists/Specialist.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

using Strings = std::vector<std::string>;
using Kind = Specialist::Permissions::Kind;

const Specialist::Preset& preset(std::string_view role) {
    for (const auto& p : Specialist::Preset::all()) {
        if (p.role == role) {
            return p;
        }
    }
    throw std::logic_error("no preset");
}

Specialist researcher() {
    const auto& p = preset("Researcher");
    Specialist s;
    s.id = Uuid::random();
    s.name = "Rita";
    s.role = p.role;
    s.instructions = p.instructions;
    s.tint = p.tint;
    s.permissions = p.permissions;
    s.skills = p.skills;
    s.created = Date(760'000'000);
    return s;
}

TEST(SpecialistTest, TheDefaultSpecialist) {
    const Specialist& tovin = Specialist::tovin();
    EXPECT_EQ(Specialist::tovinID().string(), "00000000-0000-0000-0000-00000000117D");
    EXPECT_EQ(tovin.id, Specialist::tovinID());
    EXPECT_EQ(tovin.name, "Tovin");
    EXPECT_EQ(tovin.tint, Specialist::Tint::coral);
    EXPECT_EQ(tovin.permissions, Specialist::Permissions::all());
    EXPECT_TRUE(tovin.role.empty() && tovin.instructions.empty() && tovin.skills.empty());
    EXPECT_FALSE(tovin.projectID);
    EXPECT_LT(tovin.created, Date::fromUnix(0));

    Specialist renamed = tovin;
    renamed.name = "Max";
    EXPECT_TRUE(renamed.isTovin());
    EXPECT_FALSE(researcher().isTovin());
}

TEST(SpecialistTest, PresetsInOrderAndLookUpByRole) {
    Strings roles;
    for (const auto& p : Specialist::Preset::all()) {
        roles.push_back(p.role);
    }
    EXPECT_EQ(roles, (Strings{"Researcher", "Writer", "Bookkeeper", "Organizer", "Travel planner",
                              "Builder", "Code reviewer"}));
    const auto& reviewer = preset("Code reviewer");
    EXPECT_EQ(reviewer.permissions, (Specialist::Permissions{false, true, true, true}));
    EXPECT_EQ(reviewer.instructions,
              "Read the code before judging it.\nMost serious problems first, with file and "
              "line.\nChange files only when asked.");
    EXPECT_EQ(preset("Builder").permissions, Specialist::Permissions::all());
    EXPECT_EQ(preset("Travel planner").tint, Specialist::Tint::blue);

    EXPECT_EQ(Specialist::Preset::named(" \tresearcher  ")->role, "Researcher");
    EXPECT_EQ(Specialist::Preset::named("TRAVEL PLANNER")->role, "Travel planner");
    for (const char* role : {"Research", "Travel", "", "Researcher s"}) {
        EXPECT_FALSE(Specialist::Preset::named(role)) << role;
    }
}

TEST(SpecialistTest, ApplyingAPreset) {
    const auto& writer = preset("Writer");

    // Nothing changed from the Researcher preset: all of it moves to the Writer's.
    Specialist s = researcher();
    s.apply(writer, true);
    EXPECT_EQ(s.role, "Writer");
    EXPECT_EQ(s.instructions, writer.instructions);
    EXPECT_EQ(s.skills, writer.skills);
    EXPECT_EQ(s.tint, Specialist::Tint::purple);
    EXPECT_EQ(s.permissions, writer.permissions);
    EXPECT_EQ(s.name, "Rita");

    // The person's own instructions and permissions stay; the rest follows the preset.
    s = researcher();
    s.instructions = "Only peer-reviewed sources.";
    s.permissions.browser = false;
    s.apply(writer, true);
    EXPECT_EQ(s.role, "Writer");
    EXPECT_EQ(s.instructions, "Only peer-reviewed sources.");
    EXPECT_FALSE(s.permissions.browser);
    EXPECT_EQ(s.skills, writer.skills);
    EXPECT_EQ(s.tint, Specialist::Tint::purple);

    // Without keeping changes, everything is replaced.
    s = researcher();
    s.instructions = "Only peer-reviewed sources.";
    s.permissions.browser = false;
    s.tint = Specialist::Tint::pink;
    const Uuid id = s.id;
    s.apply(preset("Code reviewer"), false);
    EXPECT_EQ(s.instructions, preset("Code reviewer").instructions);
    EXPECT_EQ(s.permissions, preset("Code reviewer").permissions);
    EXPECT_EQ(s.tint, Specialist::Tint::gray);
    EXPECT_EQ(s.skills, preset("Code reviewer").skills);
    EXPECT_EQ(s.id, id);

    // A new specialist (no role, blue, every permission) takes everything even when keeping.
    Specialist fresh = Specialist::tovin();
    fresh.id = Uuid::random();
    fresh.tint = Specialist::Tint::blue;
    fresh.apply(preset("Bookkeeper"), true);
    EXPECT_EQ(fresh.tint, Specialist::Tint::green);
    EXPECT_EQ(fresh.permissions, preset("Bookkeeper").permissions);
    EXPECT_EQ(fresh.skills, preset("Bookkeeper").skills);

    // An edited colour with an unknown old role is the person's own.
    Specialist custom = fresh;
    custom.role = "Gardener";
    custom.tint = Specialist::Tint::pink;
    custom.apply(writer, true);
    EXPECT_EQ(custom.tint, Specialist::Tint::pink);
}

TEST(SpecialistTest, RulesAreTheNonBlankLinesTrimmed) {
    Specialist s = researcher();
    s.instructions = "  First rule  \n\n\tSecond rule\r\n   \u2028\u00A0\v";
    EXPECT_EQ(s.rules(), (Strings{"First rule", "Second rule"}));
    s.instructions = " \n\r\n \t ";
    EXPECT_TRUE(s.rules().empty());
}

TEST(SpecialistTest, UsesSkillsByExactName) {
    Specialist s = researcher();
    s.skills.clear();
    EXPECT_TRUE(s.uses("anything"));
    s.skills = {"review-code"};
    EXPECT_TRUE(s.uses("review-code"));
    EXPECT_FALSE(s.uses("Review-code"));
}

TEST(SpecialistTest, PermissionsByKind) {
    Specialist::Permissions permissions;
    permissions[Kind::commands] = true;
    EXPECT_EQ(permissions, (Specialist::Permissions{false, false, true, false}));
    EXPECT_TRUE(std::as_const(permissions)[Kind::commands]);
    EXPECT_EQ(Specialist::Permissions::label(Kind::memory), "Memory");
    EXPECT_EQ(Specialist::Permissions::symbol(Kind::commands), "apple.terminal");
    EXPECT_EQ(caseName(Kind::files), "files");

    std::unordered_set<Specialist> set{researcher(), Specialist::tovin(), Specialist::tovin()};
    EXPECT_EQ(set.size(), 2u);
}

TEST(SpecialistTest, JsonWithDefaultsForMissingKeys) {
    const Date before = Date::now();
    const auto read = decodeJsonText<Specialist>(
        R"({"id":"7c9e6679-7425-40de-944b-e07fc1f90ae7","name":"Ada","tint":null})");
    EXPECT_EQ(read.name, "Ada");
    EXPECT_TRUE(read.role.empty() && read.instructions.empty() && read.skills.empty());
    EXPECT_EQ(read.tint, Specialist::Tint::blue);
    EXPECT_FALSE(read.projectID);
    EXPECT_EQ(read.permissions, Specialist::Permissions::all());
    EXPECT_GE(read.created, before);
    EXPECT_LE(read.created, Date::now());

    Specialist s = researcher();
    const std::string written = encodeJsonText(s);
    EXPECT_EQ(written.find("projectID"), std::string::npos);
    EXPECT_EQ(decodeJsonText<Specialist>(written), s);
    s.projectID = Uuid::random();
    EXPECT_EQ(decodeJsonText<Specialist>(encodeJsonText(s)), s);

    // A list saved before a built-in skill was renamed reads as the skill's name now.
    const auto renamed =
        decodeJsonText<Specialist>(R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","name":"A",)"
                                   R"("skills":["use-a-mac-app","review-code"]})");
    EXPECT_EQ(renamed.skills, (std::vector<std::string>{"use-a-desktop-app", "review-code"}));

    for (const char* broken : {
             R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7"})",
             R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","name":"A","tint":"red"})",
             R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","name":"A","permissions":)"
             R"({"browser":true,"files":true,"commands":true}})",
             R"({"id":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","name":"A","skills":"all"})",
             R"({"id":"not-an-id","name":"A"})",
         }) {
        EXPECT_THROW((void)decodeJsonText<Specialist>(broken), DecodingError) << broken;
    }
}

}  // namespace
}  // namespace tovin
