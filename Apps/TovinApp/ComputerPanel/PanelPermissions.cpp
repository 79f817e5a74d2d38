#include "TovinApp/ComputerPanel/PanelPermissions.h"

#include <memory>

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Store/WorkWithChoice.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Text/NumberLocale.h"

namespace tovin::PanelPermissions {

namespace {

// The specialist whose permissions the menu edits; none with no task or the default specialist.
std::optional<Specialist> editable(const PrototypeStore& store, const std::optional<Uuid>& task) {
    if (!task) {
        return std::nullopt;
    }
    Specialist specialist = store.specialist(*task);
    if (specialist.isTovin()) {
        return std::nullopt;
    }
    return specialist;
}

}  // namespace

bool isOn(const PrototypeStore& store, const std::optional<Uuid>& task, Kind kind) {
    const Specialist::Permissions permissions =
        task ? store.specialist(*task).permissions : Specialist::Permissions::all();
    switch (kind) {
        case Kind::commands:
            return permissions.commands && store.settings().assistant.commands;
        case Kind::memory:
            return permissions.memory && store.settings().memory.enabled;
        default:
            return permissions[kind];
    }
}

bool canChange(const PrototypeStore& store, const std::optional<Uuid>& task, Kind kind) {
    return editable(store, task) || kind == Kind::commands || kind == Kind::memory;
}

void set(PrototypeStore& store, const std::optional<Uuid>& task, Kind kind, bool on) {
    if (std::optional<Specialist> specialist = editable(store, task)) {
        specialist->permissions[kind] = on;
        if (on && (kind == Kind::memory || kind == Kind::commands)) {
            TovinSettings settings = store.settings();
            (kind == Kind::memory ? settings.memory.enabled : settings.assistant.commands) = true;
            store.setSettings(std::move(settings));
        }
        store.updateSpecialist(*specialist);
        return;
    }
    if (kind == Kind::memory || kind == Kind::commands) {
        TovinSettings settings = store.settings();
        (kind == Kind::memory ? settings.memory.enabled : settings.assistant.commands) = on;
        store.setSettings(std::move(settings));
    }
}

std::string conjunction(const std::vector<std::string>& words, std::string_view locale) {
    const std::string name(locale.empty() ? std::string_view(text::numberLocaleName()) : locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(
        icu::Locale(name.c_str()), ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    std::vector<icu::UnicodeString> items;
    items.reserve(words.size());
    for (const std::string& word : words) {
        items.push_back(icu::UnicodeString::fromUTF8(word));
    }
    icu::UnicodeString joined;
    if (U_SUCCESS(status) && formatter) {
        formatter->format(items.data(), static_cast<int32_t>(items.size()), joined, status);
    }
    if (U_FAILURE(status) || !formatter) {
        std::string plain;
        for (const std::string& word : words) {
            plain += (plain.empty() ? "" : ", ") + word;
        }
        return plain;
    }
    std::string out;
    joined.toUTF8String(out);
    return out;
}

Summary summary(const PrototypeStore& store, const std::optional<Uuid>& task,
                std::string_view locale) {
    std::vector<std::string> allowed;
    for (const Kind kind : kinds) {
        if (isOn(store, task, kind)) {
            allowed.push_back(loc(Specialist::Permissions::label(kind)));
        }
    }
    if (allowed.size() == std::size(kinds)) {
        return {loc("Can use everything"), "checkmark.shield"};
    }
    if (allowed.empty()) {
        return {loc("Can’t use any tools"), "shield.lefthalf.filled"};
    }
    return {formatText(loc("Can use %@"), {conjunction(allowed, locale)}),
            "shield.lefthalf.filled"};
}

std::optional<std::string> editCaption(const PrototypeStore& store,
                                       const std::optional<Uuid>& task) {
    if (const auto specialist = editable(store, task)) {
        return WorkWith::editCaption(*specialist);
    }
    return std::nullopt;
}

}  // namespace tovin::PanelPermissions
