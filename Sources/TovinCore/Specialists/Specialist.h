#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// A persona the person sets up for one kind of work: a name, a role, rules one per line, a
// colour, the project its tasks start in, the tool families it may use and the skills it may
// use. The back end gives the planner its rules, hides the families it may not use and offers
// only its skills. One is built in: the default specialist "Tovin" (`tovin()`), with every
// permission and every skill, worked by every task that has no other. A plain value; the static
// tables are built once and may be read from any thread.
//
// JSON: {"id", "name", "role", "instructions", "tint", "projectID", "permissions", "skills",
// "created"}; only "id" and "name" are required. A missing or null value reads as: "" for role and
// instructions, blue, no project, every permission, no skills (every skill) and the moment of
// reading. "projectID" is left out when there is no project.
struct Specialist {
    enum class Tint { coral, orange, green, teal, blue, purple, pink, gray };

    // The tool families a specialist may use.
    struct Permissions {
        enum class Kind { browser, files, commands, memory };

        bool browser = false;
        bool files = false;
        bool commands = false;
        bool memory = false;

        static constexpr Permissions all() { return Permissions{true, true, true, true}; }

        bool& operator[](Kind kind);
        bool operator[](Kind kind) const;

        // The word shown to the person ("Browser"), and the name of the symbol image beside it.
        static std::string_view label(Kind kind);
        static std::string_view symbol(Kind kind);

        friend bool operator==(const Permissions&, const Permissions&) = default;
    };

    // A role with the settings to start from; the specialist editor applies one when the person
    // chooses a role.
    struct Preset {
        std::string role;
        std::string instructions;
        Tint tint = Tint::blue;
        Permissions permissions;
        std::vector<std::string> skills;

        const std::string& id() const { return role; }

        // The seven presets, in the order the editor lists them.
        static const std::vector<Preset>& all();
        // The first preset whose role equals `role` ignoring case and the blanks around it; no
        // partial matches.
        static std::optional<Preset> named(std::string_view role);

        friend bool operator==(const Preset&, const Preset&) = default;
    };

    Uuid id;
    std::string name;
    std::string role;
    std::string instructions;
    Tint tint = Tint::blue;
    std::optional<Uuid> projectID;
    Permissions permissions = Permissions::all();
    std::vector<std::string> skills;  // empty means every skill
    Date created;

    // The default specialist's fixed identifier, 00000000-0000-0000-0000-00000000117D.
    static Uuid tovinID();
    // The default specialist: "Tovin", coral, every permission and skill, made before any other.
    static const Specialist& tovin();

    bool isTovin() const { return id == tovinID(); }
    // True when the skills are empty (every skill) or hold `skill` exactly (case counts).
    bool uses(std::string_view skill) const;
    // The instructions as rules: one per line, each trimmed of spaces and tabs, blank lines
    // dropped.
    std::vector<std::string> rules() const;
    // Takes the preset's role, and its instructions, skills, permissions and tint: all of them,
    // or, when keeping changes, only those the person has not changed from where they started
    // (empty, all permissions, blue, or equal to the preset of the old role). Name, id, project
    // and creation date are never touched.
    void apply(const Preset& preset, bool keepingChanges);

    friend bool operator==(const Specialist&, const Specialist&) = default;
};

template <>
struct EnumCases<Specialist::Tint> {
    static constexpr std::array<std::string_view, 8> names{"coral", "orange", "green", "teal",
                                                           "blue",  "purple", "pink",  "gray"};
};

template <>
struct EnumCases<Specialist::Permissions::Kind> {
    static constexpr std::array<std::string_view, 4> names{"browser", "files", "commands",
                                                           "memory"};
};

template <>
struct Codec<Specialist::Permissions> {
    static void encode(Json& out, const Specialist::Permissions& value,
                       const CodecOptions& options);
    static Specialist::Permissions decode(const Json& in, const CodecOptions& options);
};

template <>
struct Codec<Specialist> {
    static void encode(Json& out, const Specialist& value, const CodecOptions& options);
    static Specialist decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin

template <>
struct std::hash<tovin::Specialist::Permissions> {
    std::size_t operator()(const tovin::Specialist::Permissions& value) const noexcept;
};

template <>
struct std::hash<tovin::Specialist> {
    std::size_t operator()(const tovin::Specialist& value) const noexcept;
};
