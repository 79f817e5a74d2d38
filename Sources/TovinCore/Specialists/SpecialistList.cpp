#include "TovinCore/Specialists/SpecialistList.h"

#include <algorithm>

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

SpecialistList::SpecialistList(std::vector<Specialist> specialists,
                               std::map<Uuid, Uuid> assignments)
    : specialists(std::move(specialists)), assignments(std::move(assignments)) {
    ensureTovin();
}

void SpecialistList::ensureTovin() {
    if (std::none_of(specialists.begin(), specialists.end(),
                     [](const Specialist& s) { return s.isTovin(); })) {
        specialists.insert(specialists.begin(), Specialist::tovin());
    }
}

std::vector<Specialist> SpecialistList::others() const {
    std::vector<Specialist> result;
    std::copy_if(specialists.begin(), specialists.end(), std::back_inserter(result),
                 [](const Specialist& s) { return !s.isTovin(); });
    return result;
}

Specialist SpecialistList::specialist(const std::optional<Uuid>& id) const {
    if (id) {
        for (const auto& specialist : specialists) {
            if (specialist.id == *id) {
                return specialist;
            }
        }
    }
    for (const auto& specialist : specialists) {
        if (specialist.isTovin()) {
            return specialist;
        }
    }
    return Specialist::tovin();
}

Specialist SpecialistList::specialistOf(const Uuid& taskID) const {
    const auto found = assignments.find(taskID);
    return specialist(found == assignments.end() ? std::nullopt : std::optional(found->second));
}

void SpecialistList::assign(const Uuid& taskID, const Uuid& specialistID) {
    if (specialistID == Specialist::tovinID()) {
        assignments.erase(taskID);
    } else {
        assignments[taskID] = specialistID;
    }
}

void SpecialistList::add(const Specialist& specialist) {
    const bool listed = std::any_of(specialists.begin(), specialists.end(),
                                    [&](const Specialist& s) { return s.id == specialist.id; });
    if (listed) {
        update(specialist);
    } else {
        specialists.push_back(specialist);
    }
}

void SpecialistList::update(const Specialist& specialist) {
    const auto stored = std::find_if(specialists.begin(), specialists.end(),
                                     [&](const Specialist& s) { return s.id == specialist.id; });
    if (stored == specialists.end()) {
        return;
    }
    Specialist copy = specialist;
    if (copy.isTovin()) {
        copy.permissions = Specialist::Permissions::all();
    }
    std::string name = text::trimWhitespaceAndNewlines(copy.name);
    copy.name = name.empty() ? stored->name : std::move(name);
    *stored = std::move(copy);
}

void SpecialistList::deleteSpecialist(const Uuid& specialistID) {
    if (specialistID == Specialist::tovinID()) {
        return;
    }
    std::erase_if(specialists, [&](const Specialist& s) { return s.id == specialistID; });
    std::erase_if(assignments, [&](const auto& entry) { return entry.second == specialistID; });
}

void SpecialistList::forgetProject(const Uuid& projectID) {
    for (auto& specialist : specialists) {
        if (specialist.projectID == projectID) {
            specialist.projectID.reset();
        }
    }
}

void SpecialistList::keepOnly(const std::set<Uuid>& taskIDs) {
    std::erase_if(assignments, [&](const auto& entry) { return !taskIDs.contains(entry.first); });
}

SpecialistList SpecialistList::load(const std::shared_ptr<Database>& database) {
    if (!database) {
        return {};
    }
    auto list = database->documentKeepingUnreadable<SpecialistList>(documentName);
    return list ? std::move(*list) : SpecialistList{};
}

void SpecialistList::save(const std::shared_ptr<Database>& database) const {
    if (!database) {
        return;
    }
    try {
        database->setDocumentKeepingUnreadable(documentName, *this);
    } catch (const Error&) {
        // The app saves after every edit and has no one to tell; the stored list stays whole.
    }
}

void Codec<SpecialistList>::encode(Json& out, const SpecialistList& value,
                                   const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("specialists", value.specialists);
    std::map<std::string, Uuid> assignments;
    for (const auto& [task, specialist] : value.assignments) {
        assignments.emplace(task.string(), specialist);
    }
    w.required("assignments", assignments);
}

SpecialistList Codec<SpecialistList>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    std::map<Uuid, Uuid> assignments;
    for (const auto& [task, specialist] :
         r.optional<std::map<std::string, Uuid>>("assignments", {})) {
        const auto taskID = Uuid::parse(task);
        if (!taskID) {
            codec::dataCorrupted("Attempted to decode UUID from invalid UUID string.");
        }
        assignments.emplace(*taskID, specialist);
    }
    return SpecialistList(r.optional<std::vector<Specialist>>("specialists", {}),
                          std::move(assignments));
}

}  // namespace tovin
