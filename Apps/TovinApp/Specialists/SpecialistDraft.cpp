#include "TovinApp/Specialists/SpecialistDraft.h"

#include <algorithm>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Store/WorkWithChoice.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

namespace {

Specialist freshSpecialist() {
    Specialist made;
    made.id = Uuid::random();
    made.tint = Specialist::Tint::blue;
    made.permissions = Specialist::Permissions::all();
    made.created = Date::now();
    return made;
}

}  // namespace

SpecialistDraft::SpecialistDraft(std::optional<Specialist> editing)
    : editing_(std::move(editing)), draft_(editing_ ? *editing_ : freshSpecialist()) {}

bool SpecialistDraft::canSave() const {
    return !text::trimWhitespace(draft_.name).empty();
}

std::string SpecialistDraft::title() const {
    return editing_ ? formatText(loc("Edit %@"), {editing_->name}) : loc("New Specialist");
}

std::string SpecialistDraft::saveTitle() const {
    return loc(isNew() ? "Add Specialist" : "Save");
}

std::string SpecialistDraft::footer() const {
    return loc(isTovin() ? "Tovin can use everything you allow in Settings."
                         : "Turning one off takes those tools away. Sending, buying, deleting "
                           "and posting still always ask you.");
}

void SpecialistDraft::applyPreset(const Specialist::Preset& preset) {
    draft_.apply(preset, true);
}

bool SpecialistDraft::usesSkill(const std::string& name) const {
    return std::find(draft_.skills.begin(), draft_.skills.end(), name) != draft_.skills.end();
}

void SpecialistDraft::setSkill(const std::string& name, bool on) {
    if (on) {
        draft_.skills.push_back(name);
    } else {
        std::erase(draft_.skills, name);
    }
}

std::string SpecialistDraft::skillsLabel() const {
    return draft_.skills.empty()
               ? loc("Every skill")
               : formatText(loc("%lld skills"), {static_cast<long long>(draft_.skills.size())});
}

std::string SpecialistDraft::startsInLabel(const ProjectList& projects) const {
    if (const auto name = WorkWith::projectName(projects, draft_.projectID)) {
        return *name;
    }
    return loc("No project");
}

bool SpecialistDraft::save(PrototypeStore& store) const {
    if (!canSave()) {
        return false;
    }
    if (isNew()) {
        store.addSpecialist(draft_);
        store.setNextSpecialist(draft_.id);
    } else {
        store.updateSpecialist(draft_);
    }
    return true;
}

void SpecialistDraft::remove(PrototypeStore& store) const {
    if (editing_ && !editing_->isTovin()) {
        store.deleteSpecialist(editing_->id);
    }
}

}  // namespace tovin
