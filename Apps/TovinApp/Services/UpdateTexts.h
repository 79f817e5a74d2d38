#pragma once

#include <optional>
#include <string>

#include "TovinApp/Services/Updater.h"
#include "TovinCore/Updates/UpdateManifest.h"
#include "TovinPlatform/Core/Date.h"

namespace tovin {

// What the update notice in the main window's sidebar shows, worked out from the updater's state
// and offered record; the widget only draws it. All texts are already looked up with loc().
struct UpdateNoticeModel {
    enum class Row {
        progress,  // a bar (determinate when `total` > 0) and a caption
        working,   // a spinner and a caption
        failed,    // the failure in the failure colour and "Try Again"
        update,    // "Update and Restart"
    };

    std::string title;                 // "Tovin 1.4 is available"
    std::optional<std::string> notes;  // plain text, at most `maxNoteLines` lines
    Row row = Row::update;
    std::int64_t received = 0;
    std::int64_t total = 0;
    std::string caption;  // progress, working and failed rows
    std::string button;   // failed and update rows; both start install()
    std::string help;     // the update button's help text

    static constexpr int maxNoteLines = 3;

    // None while no newer version is offered: the notice then takes no space.
    static std::optional<UpdateNoticeModel> of(const Updater::State& state,
                                               const std::optional<UpdateManifest>& available);
    // The notes cut to their first three lines ("…" marks a cut), none when empty.
    static std::optional<std::string> shortNotes(const std::optional<std::string>& notes);

    friend bool operator==(const UpdateNoticeModel&, const UpdateNoticeModel&) = default;
};

// The About part's texts that depend on the updater and the build.
namespace AboutTexts {

// The one-line status of the Updates row, looked up with loc(); `now` dates the relative time.
std::string status(const Updater::State& state, const std::optional<UpdateManifest>& available,
                   const std::optional<Date>& lastChecked, Date now);
// "Version 1.4.0 (1402)" for a release install, else "Development build".
std::string version(bool installedApp, const std::string& running, const std::string& build);
// The tag line under the name, in the About part and the About panel.
std::string tagLine();
// The footers that name the maker's hosts.
std::string updatesFooter();
std::string usageFooter();

}  // namespace AboutTexts

}  // namespace tovin
