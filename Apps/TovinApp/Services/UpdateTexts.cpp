#include "TovinApp/Services/UpdateTexts.h"

#include <string_view>
#include <vector>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Reporting/UsageCounts.h"
#include "TovinPlatform/Text/DateText.h"

namespace tovin {
namespace {

std::string offeredTitle(const UpdateManifest& record) {
    return formatText(loc("Tovin %@ is available"), {record.version});
}

// The host of an address such as "https://metrics.tovin.app/v1/events".
std::string hostOf(std::string_view address) {
    const std::optional<Url> url = Url::parse(address);
    return url ? url->host() : std::string(address);
}

}  // namespace

std::optional<std::string> UpdateNoticeModel::shortNotes(const std::optional<std::string>& notes) {
    if (!notes || notes->find_first_not_of(" \t\r\n") == std::string::npos) {
        return std::nullopt;
    }
    std::string kept;
    std::size_t start = 0;
    for (int line = 0; line < maxNoteLines; ++line) {
        const std::size_t end = notes->find('\n', start);
        kept += notes->substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) {
            return kept;
        }
        start = end + 1;
        if (line + 1 < maxNoteLines) {
            kept += '\n';
        }
    }
    if (start < notes->size()) {
        kept += "…";
    }
    return kept;
}

std::optional<UpdateNoticeModel> UpdateNoticeModel::of(
    const Updater::State& state, const std::optional<UpdateManifest>& available) {
    if (!available) {
        return std::nullopt;
    }
    using Kind = Updater::State::Kind;
    UpdateNoticeModel model;
    model.title = offeredTitle(*available);
    model.notes = shortNotes(available->notes);
    switch (state.kind) {
        case Kind::downloading:
            model.row = Row::progress;
            if (state.total < 1) {
                model.caption = loc("Downloading…");
            } else {
                model.received = state.received;
                model.total = state.total;
                model.caption = formatText(loc("Downloading %lld of %lld MB"),
                                           {static_cast<std::int64_t>(state.received >> 20),
                                            static_cast<std::int64_t>(state.total >> 20)});
            }
            break;
        case Kind::installing:
            model.row = Row::working;
            model.caption = loc("Checking and installing…");
            break;
        case Kind::restarting:
            model.row = Row::working;
            model.caption = loc("Restarting…");
            break;
        case Kind::failed:
            model.row = Row::failed;
            model.caption = loc(state.message);
            model.button = loc("Try Again");
            break;
        case Kind::idle:
        case Kind::checking:
        case Kind::upToDate:
            model.row = Row::update;
            model.button = loc("Update and Restart");
            model.help = formatText(loc("Download Tovin %@, check it, and restart into it"),
                                    {available->version});
            break;
    }
    return model;
}

namespace AboutTexts {

std::string status(const Updater::State& state, const std::optional<UpdateManifest>& available,
                   const std::optional<Date>& lastChecked, Date now) {
    using Kind = Updater::State::Kind;
    switch (state.kind) {
        case Kind::failed:
            return loc(state.message);
        case Kind::checking:
            return loc("Checking…");
        case Kind::downloading:
            return loc("Downloading…");
        case Kind::installing:
            return loc("Installing…");
        case Kind::restarting:
            return loc("Restarting…");
        case Kind::idle:
        case Kind::upToDate:
            break;
    }
    if (available) {
        return offeredTitle(*available);
    }
    if (lastChecked) {
        return formatText(loc("Up to date · checked %@"),
                          {text::DateText::current().relative(*lastChecked, now)});
    }
    return loc("Not checked yet");
}

std::string version(bool installedApp, const std::string& running, const std::string& build) {
    if (!installedApp) {
        return loc("Development build");
    }
    return "Version " + running + " (" + build + ")";
}

std::string tagLine() {
    return loc("Your private AI coworker for your computer.");
}

std::string updatesFooter() {
    return formatText(loc("Tovin checks once a day by reading one public file on %@. Nothing "
                          "about you or this computer is sent with it."),
                      {std::string(Updater::downloadHost)});
}

std::string usageFooter() {
    return formatText(
        loc("Sent to %@ with a random id you can reset: how tasks end, time, steps, tool kinds, "
            "tokens, approvals, the assistant and Tovin’s version. No requests, replies, files, "
            "sites or names."),
        {hostOf(UsageCounts::defaultEndpoint)});
}

}  // namespace AboutTexts

}  // namespace tovin
