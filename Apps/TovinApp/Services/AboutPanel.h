#pragma once

#include <string>

class QDialog;
class QWidget;

namespace tovin {

// The app's About panel, opened by the app menu's About command: the icon, the name, the running
// version, "Build …", the credits (the tag line and the computer it runs on) and a link to the
// web site. One panel at a time: showing it again brings the open one to the front.
//
// Threads: the main thread only.
namespace AboutPanel {

// The credits: the tag line, then "Running on <this computer>.".
std::string credits(const std::string& computer);

// Opens the panel (or raises the open one) and returns it; it deletes itself when closed.
QDialog* show(QWidget* parent = nullptr);

}  // namespace AboutPanel
}  // namespace tovin
