#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Models/LocalModel.h"
#include "TovinPlatform/Concurrency/ObserverList.h"

namespace tovin {

// The app's one bookkeeper of the models Tovin runs itself: it starts and stops their downloads,
// tells how far each running one has come and why the last one of a model failed, deletes
// downloaded models, and keeps a snapshot of the disk facts the local models view shows. Every
// view that starts, follows or deletes a download reads the same instance (the app's is
// `LiveAssistantDownloads`; tests give fakes).
//
// Per model id, a download is running (progress from 0, gigabytes from the first report) or not
// (perhaps with the problem of its last try). `version` rises after every finished download
// (success, failure or stop), every delete and every reload of the list, so a view that shows the
// disk asks for a new snapshot whenever it moves.
//
// Threads: the main thread only. Observers are told on the main thread, once per field that
// changed; setting a field to the value it holds tells nobody.
class AssistantDownloads {
  public:
    // The disk facts of the local models, as one snapshot computed off the main thread.
    struct Disk {
        // The model id the choices were worked out to keep (the person's chosen model).
        std::string keeping;
        // `version()` when the computation began.
        int version = 0;
        // The models offered on this computer, in display order, `keeping` among them.
        std::vector<LocalModel> choices;
        // Ids of the catalogue models whose files are complete.
        std::set<std::string> onDisk;
        LocalModel recommended;
        double used = 0;  // GB the downloaded catalogue models take
        double free = 0;  // GB free where the models are kept
        // The engine program is there.
        bool runtimeReady = false;

        friend bool operator==(const Disk&, const Disk&) = default;
    };

    enum class Field { progress, done, problems, version, running, disk };

    virtual ~AssistantDownloads() = default;

    // Whether a download of the model with this id runs.
    virtual bool running(std::string_view id) const = 0;
    // The fraction of its bytes received, 0 to 1; none while it does not run.
    virtual std::optional<double> progress(std::string_view id) const = 0;
    // Gigabytes received; none while it does not run or before the first report.
    virtual std::optional<double> done(std::string_view id) const = 0;
    // The sentence for the person about the model's last failed download, as it is shown.
    virtual std::optional<std::string> problem(std::string_view id) const = 0;
    // Raised by one whenever a download finishes, a model is deleted or the list is read again.
    virtual int version() const = 0;
    // The last snapshot; none until the first refresh has finished.
    virtual const std::optional<Disk>& disk() const = 0;

    // Starts downloading `model`; nothing (and `then` never runs) when its download already
    // runs. `then` runs on the main thread after a successful download, once the model's entries
    // are gone and `version` has risen.
    virtual void start(const LocalModel& model, std::function<void()> then) = 0;
    // Asks the model's running download to stop; it then ends with no problem. Nothing when none
    // runs.
    virtual void cancel(const LocalModel& model) = 0;
    // Stops a running download of the model and removes its files (only once that download has
    // ended, so nothing lands after), raising `version`.
    virtual void remove(const LocalModel& model) = 0;
    // Reads the catalogue's list file again and raises `version`.
    virtual void reloadList() = 0;
    // Brings `disk` up to date for `keeping` and the current `version`; nothing when it already
    // is. The snapshot is kept only when `version` did not move while it was computed.
    virtual void refresh(const std::string& keeping) = 0;

    // Told of every change, whatever the field.
    [[nodiscard]] virtual ObserverList<>::Token observe(std::function<void()> observer) = 0;
    // Told of the changes of one field.
    [[nodiscard]] virtual ObserverList<>::Token observe(Field field,
                                                        std::function<void()> observer) = 0;
};

}  // namespace tovin
