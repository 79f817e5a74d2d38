#pragma once

namespace tovin {

// The app's entry: the launch arguments into the user defaults, the one-copy check, the store,
// the first selection and the main window. Every launch takes the sample build for now: the
// back end is wired by a later step of the start-up.
namespace TovinMacApp {

int run(int argc, char** argv);

}  // namespace TovinMacApp
}  // namespace tovin
