#include "TovinCore/Routines/Schedule.h"

#include "TovinCore/Localization/Loc.h"

namespace tovin {

std::string label(Schedule schedule) {
    switch (schedule) {
        case Schedule::daily:
            return loc("Every day");
        case Schedule::weekly:
            return loc("Every week");
        case Schedule::monthly:
            break;
    }
    return loc("Every month");
}

}  // namespace tovin
