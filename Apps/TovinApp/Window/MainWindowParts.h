#pragma once

#include <QString>

#include <string_view>

namespace tovin {

// Small helpers shared by the main window's source files (MainWindow*.cpp).

inline QString windowText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tovin
