// The person's folders at the sizes the agent meets: the file list of every look over a task
// folder of 10,000 files in three levels (goal: under 10 ms; the folders made long before, and
// with one file written between looks, as a task's step writes), the model's listing of it, and a
// search through 300 text files.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Actions/FileOperation.h"
#include "TovinCore/Agent/TaskScope.h"

namespace {

namespace fs = std::filesystem;

struct PersonFilesBenchPlace {
    fs::path root;
    tovin::Uuid task = *tovin::Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    fs::path own;

    PersonFilesBenchPlace() {
        std::string name = (fs::temp_directory_path() / "tovin-files-bench-XXXXXX").string();
        root = ::mkdtemp(name.data());
        own = root / "Tasks" / "1B4E28BA" / "Task";
        fs::create_directories(root / "Downloads");
        // 10,000 files: 10 folders of 10 folders of 100 files.
        for (int a = 0; a < 10; ++a) {
            for (int b = 0; b < 10; ++b) {
                const fs::path folder = own / fmt::format("a{}", a) / fmt::format("b{}", b);
                fs::create_directories(folder);
                for (int c = 0; c < 100; ++c) {
                    std::ofstream(folder / fmt::format("file{:03}.txt", c)) << "x";
                }
            }
        }
        const std::string paragraph =
            "Quarterly figures, minutes of the meeting and the plan for next year.\n";
        fs::create_directories(root / "Texts");
        for (int i = 0; i < 300; ++i) {
            std::ofstream out(root / "Texts" / fmt::format("note{:03}.txt", i));
            for (int line = 0; line < 60; ++line) {
                out << paragraph;
            }
        }
        // Made an hour ago, as a task folder that the look lists step after step.
        timespec times[2];
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 3600;
        times[1] = times[0];
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_directory()) {
                ::utimensat(AT_FDCWD, entry.path().c_str(), times, 0);
            }
        }
        ::utimensat(AT_FDCWD, root.c_str(), times, 0);
    }
    ~PersonFilesBenchPlace() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    tovin::PersonFiles files() const {
        tovin::PersonFiles files = tovin::PersonFiles::forTasks(
            root / "Tasks", root / "Downloads", tovin::OfficeConverter(), root / "Workspaces");
        files.share(root / "Texts", task);
        return files;
    }
};

PersonFilesBenchPlace& personFilesBenchPlace() {
    static PersonFilesBenchPlace place;
    return place;
}

void BM_FilesListOfALook(benchmark::State& state) {
    auto& place = personFilesBenchPlace();
    tovin::PersonFiles files = place.files();
    tovin::TaskScope::Binding bound(place.task);
    for (auto _ : state) {
        benchmark::DoNotOptimize(files.files(60));
    }
}
BENCHMARK(BM_FilesListOfALook)->Unit(benchmark::kMillisecond);

// A step writes a file between looks: its folder is listed again, the others are not.
void BM_FilesListOfALookAfterAWrite(benchmark::State& state) {
    auto& place = personFilesBenchPlace();
    tovin::PersonFiles files = place.files();
    tovin::TaskScope::Binding bound(place.task);
    int written = 0;
    for (auto _ : state) {
        std::ofstream(place.own / "a3" / "b7" / fmt::format("new{}.txt", written++)) << "x";
        benchmark::DoNotOptimize(files.files(60));
    }
    for (int i = 0; i < written; ++i) {
        fs::remove(place.own / "a3" / "b7" / fmt::format("new{}.txt", i));
    }
}
BENCHMARK(BM_FilesListOfALookAfterAWrite)->Unit(benchmark::kMillisecond);

void BM_ListOfTenThousandFiles(benchmark::State& state) {
    auto& place = personFilesBenchPlace();
    tovin::PersonFiles files = place.files();
    tovin::TaskScope::Binding bound(place.task);
    for (auto _ : state) {
        benchmark::DoNotOptimize(files.perform(tovin::FileOperation::list("~/Shared/Task")));
    }
}
BENCHMARK(BM_ListOfTenThousandFiles)->Unit(benchmark::kMillisecond);

void BM_FindInThreeHundredTextFiles(benchmark::State& state) {
    auto& place = personFilesBenchPlace();
    tovin::PersonFiles files = place.files();
    tovin::TaskScope::Binding bound(place.task);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            files.perform(tovin::FileOperation::find("~/Shared/Texts", "budget")));
    }
}
BENCHMARK(BM_FindInThreeHundredTextFiles)->Unit(benchmark::kMillisecond);

}  // namespace
