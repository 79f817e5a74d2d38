#include "TovinApp/Plugins/SkillEditorModel.h"

#include "TovinCore/Skills/SkillLibrary.h"

namespace tovin {
namespace {

bool isSkillSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmedBy(std::string_view text, bool (*blank)(char)) {
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

SkillEditorModel::SkillEditorModel(SkillDraft draft, std::filesystem::path ownSkills)
    : draft_(std::move(draft)), ownSkills_(std::move(ownSkills)) {}

const char* SkillEditorModel::title() const {
    return draft_.original ? "Edit skill" : "New skill";
}

bool SkillEditorModel::canSave() const {
    // Line breaks are not trimmed from the description here: one made of them alone passes, and
    // the save then refuses it.
    return !SkillGuide::slug(draft_.name).empty() &&
           !trimmedBy(draft_.description, [](char c) { return c == ' ' || c == '\t'; }).empty() &&
           !trimmedBy(draft_.body, isSkillSpace).empty();
}

std::string SkillEditorModel::oneLine(std::string_view description) {
    const std::string_view trimmed = trimmedBy(description, isSkillSpace);
    std::string line;
    std::size_t at = 0;
    while (at < trimmed.size()) {
        if (!isSkillSpace(trimmed[at])) {
            line += trimmed[at++];
            continue;
        }
        std::size_t end = at;
        bool breaks = false;
        while (end < trimmed.size() && isSkillSpace(trimmed[end])) {
            breaks = breaks || trimmed[end] == '\n' || trimmed[end] == '\r';
            ++end;
        }
        if (breaks) {
            line += ' ';
        } else {
            line.append(trimmed.substr(at, end - at));
        }
        at = end;
    }
    return line;
}

bool SkillEditorModel::save() {
    SkillGuide skill = draft_.original.value_or(SkillGuide("", "", "", false));
    skill.name = draft_.name;
    skill.description = oneLine(draft_.description);
    skill.body = std::string(trimmedBy(draft_.body, isSkillSpace));
    try {
        saved_ = SkillLibrary::save(skill, draft_.original, ownSkills_);
        problem_.reset();
        return true;
    } catch (const SkillLibrary::ImportError& error) {
        problem_ = error.kind() == SkillLibrary::ImportError::Kind::alreadyThere
                       ? "There is already a skill called " + error.name() + "."
                       : std::string(saveProblem);
    } catch (const std::exception&) {
        problem_ = saveProblem;
    }
    return false;
}

}  // namespace tovin
