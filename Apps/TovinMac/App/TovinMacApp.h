#pragma once

namespace tovin {

// The app's entry: the launch arguments into the user defaults, the one-copy check, the store
// with the whole system (or the sample build), the first selection and the main window.
namespace TovinMacApp {

int run(int argc, char** argv);

}  // namespace TovinMacApp
}  // namespace tovin
