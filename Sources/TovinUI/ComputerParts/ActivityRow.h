#pragma once

#include <string>

#include "TovinPlatform/Core/Date.h"
#include "TovinPlatform/Core/Uuid.h"

namespace tovin {

// One thing the assistant did on its computer, for the activity list: when, what (an interface
// key, looked up when shown) and the name of a symbol of the Symbol table. A plain value; the
// id is the row's identity in a list and does not change.
struct ActivityRow {
    ActivityRow(Uuid id, Date date, std::string text, std::string symbol)
        : date(date), text(std::move(text)), symbol(std::move(symbol)), id_(id) {}
    // With a new random id.
    ActivityRow(Date date, std::string text, std::string symbol)
        : ActivityRow(Uuid::random(), date, std::move(text), std::move(symbol)) {}

    const Uuid& id() const { return id_; }

    Date date;
    std::string text;
    std::string symbol;

    friend bool operator==(const ActivityRow&, const ActivityRow&) = default;

  private:
    Uuid id_;
};

}  // namespace tovin
