#pragma once

#include <QImage>

#include <optional>
#include <string>

#include "TovinCore/Task/TovinTask.h"

namespace tovin {

// The tray icon for a task state: the mascot, dimmed to 70 % while a task works, with a dot while
// a task needs the person. The images are drawn once per process (40 × 36 pixels, from the mascot
// shape); a state change only picks one. Tray hosts do not tint icons, so each is drawn light for
// a dark panel and dark for a light one.
//
// Threads: the main thread only (the images are made on first use).
namespace MenuBarIcon {

enum class Image { plain, dimmed, badged };

struct Look {
    Image image = Image::plain;
    std::string label;  // the tooltip, which is also the accessibility label
    friend bool operator==(const Look&, const Look&) = default;
};

// none: no active task.
Look look(const std::optional<TaskState>& state);

inline constexpr int width = 40;
inline constexpr int height = 36;

// The drawn image; `light` for a dark panel.
const QImage& image(Image image, bool light);
// Whether the panel the icon sits on is dark: the desktop's dark scheme, or GNOME, whose top
// bar is dark in either scheme.
bool darkPanel();

}  // namespace MenuBarIcon
}  // namespace tovin
