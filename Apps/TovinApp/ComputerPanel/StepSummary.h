#pragma once

#include <string>
#include <vector>

#include "TovinCore/Task/TaskStep.h"

namespace tovin {

// A task's finished steps told as a few counted lines ("Read 3 files", "1 step didn’t work"),
// for the computer panel's Progress section when the task has no plan. Only the steps' status
// and symbol are read; the sentences are English and looked up by no one.
//
// Threads: any.
namespace StepSummary {

struct Line {
    std::string text;
    std::string icon;

    friend bool operator==(const Line&, const Line&) = default;
};

// One line per kind of finished work that happened (reading, looking up, making files, changing
// files, commands, the browser), in that order, then one for the steps that failed.
std::vector<Line> lines(const std::vector<TaskStep>& steps);

}  // namespace StepSummary
}  // namespace tovin
