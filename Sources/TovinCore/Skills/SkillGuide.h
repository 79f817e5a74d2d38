#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TovinPlatform/Core/Url.h"

namespace tovin {

// How the assistant does one kind of job well: a name, a description, requirements and a Markdown
// body of instructions, as one SKILL.md text. Guides ship with the app (built in), come from skill
// folders on disk, or are written by the person in the app. A plain value; its identity is its
// name. Everything here is a pure function of the value and safe from any thread.
//
// SKILL.md: a front matter between "---" lines ("name", "description", "needs", "homepage",
// "emoji", "disable-model-invocation", and a "metadata" block with the "bins", "anyBins", "env"
// and "os" lists and an "emoji"), then the body.
struct SkillGuide {
    // The longest body read from a SKILL.md text, in characters.
    static constexpr std::size_t maxBodyCharacters = 8000;

    std::string name;  // also what a person types after "/" to ask for the guide
    std::string description;
    std::string body;
    bool builtIn = false;
    std::vector<std::string> requiredTools;  // programs the guide needs
    std::vector<std::string> requiredEnv;    // names of keys it needs
    std::vector<std::string> platforms;      // systems it is made for; empty means any
    std::vector<std::string> needs;          // the assistant's tools it uses
    bool personOnly = false;                 // the assistant never picks it by itself
    std::optional<Url> homepage;             // http or https only
    std::optional<std::string> emoji;
    std::optional<Url> source;  // the folder it was read from; set by the skill library

    SkillGuide() = default;
    SkillGuide(std::string name, std::string description, std::string body, bool builtIn)
        : name(std::move(name)),
          description(std::move(description)),
          body(std::move(body)),
          builtIn(builtIn) {}

    // The guide a SKILL.md text holds, or nothing when the text has no front matter, an empty
    // one, or no name or description. "\r\n" reads as "\n"; the body is trimmed and cut to
    // maxBodyCharacters. `source` stays empty.
    static std::optional<SkillGuide> read(std::string_view markdown, bool builtIn);

    // The guide as a SKILL.md text: name, description (double quotes made single) and needs.
    // Requirements, personOnly, homepage, emoji and source are not written. Line breaks inside
    // the name, description or needs become blanks, so they cannot end the front matter or add
    // keys to it.
    std::string markdown() const;

    // Lower-case letters and numbers (of any script) joined by single "-": "My Report!" →
    // "my-report". A text without a letter or number gives the empty slug.
    static std::string slug(std::string_view text);

    // The name for display: "-" and "_" as blanks, the first character upper-cased; the built-in
    // "use-a-mac-app" is "Use a desktop app".
    std::string title() const;

    // Why the guide cannot run on this computer, or nothing: made for another system, programs it
    // needs, keys it needs (the first that applies).
    std::optional<std::string> unavailableReason() const;

    // Whether the assistant may use the guide by itself: available and not person-only.
    bool forAssistant() const;

    // True for the platform names a guide may give for this computer: "darwin", "macos" and
    // "mac" as skill files write them for the system Tovin first ran on, and "linux".
    static bool isThisPlatform(std::string_view platform);

    const std::string& id() const { return name; }

    friend bool operator==(const SkillGuide&, const SkillGuide&) = default;
};

}  // namespace tovin
