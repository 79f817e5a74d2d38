// A stand-in for the Qdrant server program, for the supervisor's tests: serves FakeQdrant on
// 127.0.0.1 at QDRANT__SERVICE__HTTP_PORT with the key QDRANT__SERVICE__API_KEY, and appends one
// JSON line per start to "launches" in its working folder: its arguments, working folder and
// environment. Its environment is fixed by the supervisor, so its behaviour comes from the file
// "behaviour" in that folder, one word and a number a line:
//   ready-after-ms N   /readyz answers 503 until N ms after the start (default 0)
//   never-ready 1      /readyz always answers 503
//   exit-after-ms N    the program ends by itself N ms after the start
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "Support/FakeQdrant.h"

extern char** environ;

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const auto started = std::chrono::steady_clock::now();
    nlohmann::json environment = nlohmann::json::object();
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        const auto equals = text.find('=');
        environment[text.substr(0, equals)] =
            equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    nlohmann::json arguments = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(argv[i]);
    }
    {
        std::ofstream launches("launches", std::ios::app);
        launches << nlohmann::json{{"arguments", arguments},
                                   {"folder", fs::current_path().string()},
                                   {"environment", environment},
                                   {"pid", getpid()}}
                        .dump()
                 << "\n";
    }
    std::map<std::string, long> behaviour;
    {
        std::ifstream in("behaviour");
        std::string word;
        long value = 0;
        while (in >> word >> value) {
            behaviour[word] = value;
        }
    }
    const char* port = std::getenv("QDRANT__SERVICE__HTTP_PORT");
    const char* key = std::getenv("QDRANT__SERVICE__API_KEY");
    tovin::test::FakeQdrant::Options options;
    options.port = port ? std::atoi(port) : 0;
    if (key && *key) {
        options.apiKey = key;
    }
    tovin::test::FakeQdrant qdrant(options);
    const auto readyAfter = std::chrono::milliseconds(behaviour["ready-after-ms"]);
    const bool neverReady = behaviour["never-ready"] != 0;
    qdrant.server().on("GET", "/readyz", [=](const tovin::test::LoopbackRequest&) {
        const bool ready = !neverReady && std::chrono::steady_clock::now() - started >= readyAfter;
        return ready ? tovin::test::LoopbackReply::text("all shards are ready")
                     : tovin::test::LoopbackReply::text("not ready", 503);
    });
    if (behaviour.contains("exit-after-ms")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(behaviour["exit-after-ms"]));
        std::_Exit(0);
    }
    while (true) {
        pause();
    }
}
