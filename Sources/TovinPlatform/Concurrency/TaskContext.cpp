#include "TovinPlatform/Concurrency/TaskContext.h"

namespace tovin {

namespace {

thread_local TaskContext tCurrent;

}  // namespace

TaskContext TaskContext::current() {
    return tCurrent;
}

TaskContext::Scope::Scope(TaskContext context)
    : previous_(std::exchange(tCurrent, std::move(context))) {}

TaskContext::Scope::~Scope() {
    tCurrent = std::move(previous_);
}

const std::vector<TaskContext::Entry>& TaskContext::entries() const {
    static const std::vector<Entry> none;
    return entries_ ? *entries_ : none;
}

}  // namespace tovin
