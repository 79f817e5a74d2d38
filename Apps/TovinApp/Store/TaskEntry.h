#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "TovinCore/Task/TovinTask.h"
#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// A text that copies share: a task's entry and its sidebar row hold one title and one status
// between them. Read as a `std::string` (`*`, `->`, or where one is taken by reference); equal
// when the texts are.
class EntryText {
  public:
    EntryText() = default;
    EntryText(std::string text)  // NOLINT(google-explicit-constructor): set from a string
        : text_(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))) {}
    EntryText(std::string_view text) : EntryText(std::string(text)) {}  // NOLINT
    EntryText(const char* text) : EntryText(std::string(text)) {}       // NOLINT

    const std::string& operator*() const { return text_ ? *text_ : none(); }
    const std::string* operator->() const { return &**this; }
    operator const std::string&() const { return **this; }  // NOLINT
    bool empty() const { return !text_; }

    friend bool operator==(const EntryText& a, const EntryText& b) {
        return a.text_ == b.text_ || *a == *b;
    }
    friend std::ostream& operator<<(std::ostream& out, const EntryText& text);

  private:
    static const std::string& none();
    std::shared_ptr<const std::string> text_;
};

// What the store keeps of every task it lists: what the sidebar and its search, the counts and
// the lists of a project or a specialist read. The whole record is held beside it only while the
// task runs or is shown; the rest is read back whole when something needs it
// (`PrototypeStore::storedTask`), so a long day of finished tasks costs an entry each.
struct TaskEntry {
    // Implicit: wherever a task's entry is read, the task itself may be given.
    TaskEntry(const TovinTask& task);  // NOLINT(google-explicit-constructor)

    const Uuid& id() const { return id_; }

    EntryText title;
    // The title's own text when the two are the same.
    EntryText request;
    TaskState state = TaskState::running;
    // The status's beginning, as much as a row shows (statusLinePart): it may be a whole reply.
    EntryText status;
    Date created;
    // When the task last did something: its last step's date, else when it was made.
    Date latest;

    friend bool operator==(const TaskEntry&, const TaskEntry&) = default;

  private:
    Uuid id_;
};

}  // namespace tovin
