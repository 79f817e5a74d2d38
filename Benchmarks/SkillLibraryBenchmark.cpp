// What one listing of a full skills folder costs: `load` keeps nothing between calls, so every
// call lists the folder and reads and parses each SKILL.md again. Reported in milliseconds per
// load of 200 skill folders (the built-in skills are merged in as well).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TovinCore/Skills/SkillLibrary.h"

namespace {

namespace fs = std::filesystem;

class SkillFolders {
  public:
    explicit SkillFolders(int count) {
        std::string pattern = (fs::temp_directory_path() / "tovin-skills-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root_ = pattern;
        for (int i = 0; i < count; ++i) {
            const std::string name = "bench-skill-" + std::to_string(i);
            fs::create_directories(root_ / name);
            std::ofstream(root_ / name / "SKILL.md")
                << "---\nname: " << name << "\ndescription: Skill number " << i
                << " of the benchmark.\nneeds: read_file make_file\nmetadata:\n  requires:\n"
                << "    bins:\n      - python3\n    env: [BENCH_KEY]\n---\n\n"
                << "1. Read the files.\n2. Work out the numbers.\n3. Save the sheet.\n";
        }
    }
    ~SkillFolders() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

void LoadTwoHundredSkillFolders(benchmark::State& state) {
    const SkillFolders folders(200);
    for (auto _ : state) {
        auto skills = tovin::SkillLibrary::load(folders.root());
        benchmark::DoNotOptimize(skills);
    }
}
BENCHMARK(LoadTwoHundredSkillFolders)->Unit(benchmark::kMillisecond);

}  // namespace
