#include "TovinCore/Task/TaskEvent.h"

namespace tovin {

bool TaskEvent::isFinal() const {
    return as<Finished>() != nullptr || as<Failed>() != nullptr || as<Stopped>() != nullptr;
}

bool TaskEvent::isTransient() const {
    return as<Status>() != nullptr || as<Draft>() != nullptr || as<Thinking>() != nullptr;
}

}  // namespace tovin
