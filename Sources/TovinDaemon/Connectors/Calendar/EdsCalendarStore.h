#pragma once

#include <memory>

#include "TovinDaemon/Connectors/Calendar/CalendarStore.h"

namespace tovin {

// The person's calendars in Evolution Data Server, the store the desktop's calendar apps share,
// reached over the session bus. Each store keeps its own registry and connections.
std::shared_ptr<CalendarStore> makeEdsCalendarStore();

}  // namespace tovin
