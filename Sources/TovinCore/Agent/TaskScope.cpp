#include "TovinCore/Agent/TaskScope.h"

namespace tovin {

TaskScope::Binding::Binding(std::optional<Uuid> id)
    : scope_(TaskScope::binding(TaskContext::current(), id)) {}

TaskContext TaskScope::binding(const TaskContext& context, std::optional<Uuid> id) {
    return id ? context.with(Bound{*id}) : context.without<Bound>();
}

std::optional<Uuid> TaskScope::id() {
    if (auto bound = TaskContext::current().get<Bound>()) {
        return bound->id;
    }
    return std::nullopt;
}

Uuid TaskScope::key() {
    return id().value_or(outside);
}

}  // namespace tovin
