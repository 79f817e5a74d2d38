#include "TovinCore/Specialists/Specialist.h"

#include <algorithm>

#include "TovinCore/Actions/HashBuilder.h"
#include "TovinCore/Skills/BuiltInSkills.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

using Kind = Specialist::Permissions::Kind;

// The earliest date the system's date type offers, 0001-01-01: before any real creation date.
constexpr Date distantPast(-63114076800.0);

Specialist::Permissions permitting(std::initializer_list<Kind> kinds) {
    Specialist::Permissions permissions;
    for (const Kind kind : kinds) {
        permissions[kind] = true;
    }
    return permissions;
}

std::vector<Specialist::Preset> makeSpecialistPresets() {
    using Tint = Specialist::Tint;
    const auto research = permitting({Kind::browser, Kind::files, Kind::memory});
    return {
        {"Researcher",
         "Compare several sources and say how sure you are.\nEvery fact keeps its link.",
         Tint::orange,
         research,
         {"research-a-topic", "evidence-brief", "compare-prices", "news-digest", "summarize-a-link",
          "find-a-place", "watch-a-page"}},
        {"Writer",
         "Short sentences, plain words.\nShow the draft before anything is sent.",
         Tint::purple,
         research,
         {"write-a-document", "draft-an-email", "summarize-documents", "slides-from-a-document",
          "translate-a-document", "meeting-notes-to-actions", "write-an-update"}},
        {"Bookkeeper",
         "Name files by date and supplier.\nTotals in a sheet, with the currency.",
         Tint::green,
         research,
         {"invoices-from-a-portal", "expense-report-from-receipts", "reconcile-payments",
          "pdf-to-spreadsheet", "spreadsheet-insights", "merge-and-clean-spreadsheets",
          "check-a-spreadsheet"}},
        {"Organizer",
         "Keep folders tidy and say what moved where.",
         Tint::teal,
         research,
         {"tidy-a-folder", "weekly-review", "prepare-a-meeting", "meeting-notes-to-actions",
          "fill-a-form-from-a-file", "make-a-routine", "check-a-decision"}},
        {"Travel planner",
         "Give prices with dates and where they came from.",
         Tint::blue,
         research,
         {"plan-a-trip", "find-a-place", "check-the-weather", "compare-prices"}},
        {"Builder",
         "Make it work first, then make it look good.",
         Tint::pink,
         Specialist::Permissions::all(),
         {"build-a-web-page", "make-with-code", "spreadsheet-insights"}},
        {"Code reviewer",
         "Read the code before judging it.\nMost serious problems first, with file and line.\n"
         "Change files only when asked.",
         Tint::gray,
         permitting({Kind::files, Kind::commands, Kind::memory}),
         {"review-code", "check-code-security", "connect-an-app", "make-with-code",
          "summarize-documents"}},
    };
}

}  // namespace

// ---- Permissions -------------------------------------------------------------------------------

bool& Specialist::Permissions::operator[](Kind kind) {
    switch (kind) {
        case Kind::browser:
            return browser;
        case Kind::files:
            return files;
        case Kind::commands:
            return commands;
        case Kind::memory:
            break;
    }
    return memory;
}

bool Specialist::Permissions::operator[](Kind kind) const {
    return const_cast<Permissions&>(*this)[kind];
}

std::string_view Specialist::Permissions::label(Kind kind) {
    static constexpr std::array<std::string_view, 4> labels{"Browser", "Files", "Commands",
                                                            "Memory"};
    return labels[static_cast<std::size_t>(kind)];
}

std::string_view Specialist::Permissions::symbol(Kind kind) {
    static constexpr std::array<std::string_view, 4> symbols{"safari", "folder", "apple.terminal",
                                                             "brain.head.profile"};
    return symbols[static_cast<std::size_t>(kind)];
}

// ---- Presets -----------------------------------------------------------------------------------

const std::vector<Specialist::Preset>& Specialist::Preset::all() {
    static const std::vector<Preset> presets = makeSpecialistPresets();
    return presets;
}

std::optional<Specialist::Preset> Specialist::Preset::named(std::string_view role) {
    const std::string wanted = text::trimWhitespace(role);
    for (const auto& preset : all()) {
        if (text::caseInsensitiveEquals(preset.role, wanted)) {
            return preset;
        }
    }
    return std::nullopt;
}

// ---- Specialist --------------------------------------------------------------------------------

Uuid Specialist::tovinID() {
    static const Uuid id = *Uuid::parse("00000000-0000-0000-0000-00000000117D");
    return id;
}

const Specialist& Specialist::tovin() {
    static const Specialist specialist{
        tovinID(), "Tovin", "", "", Tint::coral, std::nullopt, Permissions::all(), {}, distantPast};
    return specialist;
}

bool Specialist::uses(std::string_view skill) const {
    return skills.empty() || std::find(skills.begin(), skills.end(), skill) != skills.end();
}

std::vector<std::string> Specialist::rules() const {
    std::vector<std::string> result;
    for (const auto& line : text::splitLines(instructions)) {
        if (std::string rule = text::trimWhitespace(line); !rule.empty()) {
            result.push_back(std::move(rule));
        }
    }
    return result;
}

void Specialist::apply(const Preset& preset, bool keepingChanges) {
    const std::optional<Preset> old = Preset::named(role);
    role = preset.role;
    if (!keepingChanges) {
        instructions = preset.instructions;
        skills = preset.skills;
        permissions = preset.permissions;
        tint = preset.tint;
        return;
    }
    if (instructions.empty() || (old && instructions == old->instructions)) {
        instructions = preset.instructions;
    }
    if (skills.empty() || (old && skills == old->skills)) {
        skills = preset.skills;
    }
    if (permissions == Permissions::all() || (old && permissions == old->permissions)) {
        permissions = preset.permissions;
    }
    if (tint == Tint::blue || (old && tint == old->tint)) {
        tint = preset.tint;
    }
}

// ---- JSON --------------------------------------------------------------------------------------

void Codec<Specialist::Permissions>::encode(Json& out, const Specialist::Permissions& value,
                                            const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("browser", value.browser);
    w.required("files", value.files);
    w.required("commands", value.commands);
    w.required("memory", value.memory);
}

Specialist::Permissions Codec<Specialist::Permissions>::decode(const Json& in,
                                                               const CodecOptions& options) {
    ObjectReader r(in, options);
    return Specialist::Permissions{r.required<bool>("browser"), r.required<bool>("files"),
                                   r.required<bool>("commands"), r.required<bool>("memory")};
}

void Codec<Specialist>::encode(Json& out, const Specialist& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("id", value.id);
    w.required("name", value.name);
    w.required("role", value.role);
    w.required("instructions", value.instructions);
    w.required("tint", value.tint);
    w.optional("projectID", value.projectID);
    w.required("permissions", value.permissions);
    w.required("skills", value.skills);
    w.required("created", value.created);
}

Specialist Codec<Specialist>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    Specialist specialist;
    specialist.id = r.required<Uuid>("id");
    specialist.name = r.required<std::string>("name");
    specialist.role = r.optional<std::string>("role", "");
    specialist.instructions = r.optional<std::string>("instructions", "");
    specialist.tint = r.optional<Specialist::Tint>("tint", Specialist::Tint::blue);
    specialist.projectID = r.optional<Uuid>("projectID");
    specialist.permissions =
        r.optional<Specialist::Permissions>("permissions", Specialist::Permissions::all());
    specialist.skills = r.optional<std::vector<std::string>>("skills", {});
    // A list written before a built-in skill was renamed names it as it is now.
    for (std::string& skill : specialist.skills) {
        skill = std::string(BuiltInSkills::currentName(skill));
    }
    specialist.created = r.optional<Date>("created", Date::now());
    return specialist;
}

}  // namespace tovin

std::size_t std::hash<tovin::Specialist::Permissions>::operator()(
    const tovin::Specialist::Permissions& value) const noexcept {
    tovin::HashBuilder builder;
    builder.add(value.browser).add(value.files).add(value.commands).add(value.memory);
    return builder.value();
}

std::size_t std::hash<tovin::Specialist>::operator()(
    const tovin::Specialist& value) const noexcept {
    tovin::HashBuilder builder;
    builder.add(std::hash<tovin::Uuid>{}(value.id))
        .add(value.name)
        .add(value.role)
        .add(value.instructions)
        .add(value.tint)
        .add(value.projectID ? std::hash<tovin::Uuid>{}(*value.projectID) + 1 : 0)
        .add(std::hash<tovin::Specialist::Permissions>{}(value.permissions))
        .add(value.skills)
        .add(value.created.secondsSinceReference());
    return builder.value();
}
