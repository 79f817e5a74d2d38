#pragma once

#include <optional>

#include "TovinPlatform/Core/Bytes.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// One screenshot a connection took while it worked for a task.
struct AppFrame {
    Bytes image;  // PNG
    Date taken;

    friend bool operator==(const AppFrame&, const AppFrame&) = default;
};

// What the connector hub asks of a connection that keeps screenshots per task (the desktop-apps
// connector): the back end shows the latest as the task's live screen and drops them when the
// task is over. A connection offers it by deriving from this beside AppConnection.
//
// Threads: any; implementations guard their own frames.
class AppFrames {
  public:
    virtual ~AppFrames() = default;

    virtual std::optional<AppFrame> latestFrame(const Uuid& task) = 0;
    virtual void forget(const Uuid& task) = 0;

  protected:
    AppFrames() = default;
    AppFrames(const AppFrames&) = default;
    AppFrames& operator=(const AppFrames&) = default;
};

}  // namespace tovin
