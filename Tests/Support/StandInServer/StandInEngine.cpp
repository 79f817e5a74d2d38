// A stand-in for the engine program (llama-server), for the managed server's, the built-in
// assistant's and the decision model's tests where the real engine cannot be steered into what
// they need: a late or missing health answer, a failure at the start, a kill at a chosen request.
// It keeps the engine's terms as the managed server uses them: "--port N" among its arguments,
// the bearer key from LLAMA_API_KEY, the health paths, chat under the served name "tovin" (whole
// and streamed), "v1/models", "slots" and the decision model's "v1/devareruv".
//
// Its environment is fixed by the server that starts it, so it is steered by files in its HOME:
//   launches        one JSON line per start (arguments, environment, pid), appended; the number
//                   of lines is the current launch's number
//   behaviour       lines "<launch> <word> [rest]", <launch> a number or "*" for every launch:
//                     late-ms N         health answers 503 until N ms after the start
//                     no-ready          "/health/ready" answers 404 ("/healthz" then serves)
//                     fail TEXT         writes TEXT and a line feed to standard error, exits 1
//                     kill-at-start     ends itself with signal 9 before it listens
//                     kill-at-request N ends itself with signal 9 on its N-th chat request
//                     reply TEXT        the chat answer (default "stand-in answer")
//                     status N          chat answers with status N
//                     hold-ms N         chat requests wait N ms before they are answered
//                     linger-ms N       a child keeps standard error open N ms longer, then
//                                       writes "lingered-<launch>"
//   requests        one JSON line per chat request: the launch, the key and the body
#include <signal.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct StandInRule {
    std::string word;
    std::string rest;
};

std::vector<StandInRule> rulesFor(const std::filesystem::path& file, int launch) {
    std::vector<StandInRule> rules;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string which;
        StandInRule rule;
        fields >> which >> rule.word;
        std::getline(fields >> std::ws, rule.rest);
        if (which == "*" || which == std::to_string(launch)) {
            rules.push_back(rule);
        }
    }
    return rules;
}

const StandInRule* findRule(const std::vector<StandInRule>& rules, const std::string& word) {
    for (const auto& rule : rules) {
        if (rule.word == word) {
            return &rule;
        }
    }
    return nullptr;
}

int countLines(const std::filesystem::path& file) {
    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const auto started = std::chrono::steady_clock::now();
    const char* homeVariable = std::getenv("HOME");
    const fs::path home = homeVariable ? homeVariable : ".";
    nlohmann::json environment = nlohmann::json::object();
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        environment[text.substr(0, equals)] =
            equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    std::vector<std::string> arguments(argv + 1, argv + argc);
    {
        std::ofstream launches(home / "launches", std::ios::app);
        launches << nlohmann::json{{"arguments", arguments},
                                   {"environment", environment},
                                   {"pid", getpid()}}
                        .dump()
                 << "\n";
    }
    const int launch = countLines(home / "launches");
    const auto rules = rulesFor(home / "behaviour", launch);

    if (const auto* fail = findRule(rules, "fail")) {
        std::cerr << "starting\n" << fail->rest << "\n" << std::flush;
        return 1;
    }
    if (const auto* linger = findRule(rules, "linger-ms")) {
        if (::fork() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(linger->rest.c_str())));
            std::ofstream(home / ("lingered-" + std::to_string(launch))) << "done\n";
            ::_exit(0);
        }
    }
    if (findRule(rules, "kill-at-start")) {
        ::raise(SIGKILL);
    }
    int port = 0;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--port") {
            port = std::atoi(arguments[i + 1].c_str());
        }
    }
    const char* keyVariable = std::getenv("LLAMA_API_KEY");
    const std::string bearer = std::string("Bearer ") + (keyVariable ? keyVariable : "");
    long lateMs = 0;
    if (const auto* late = findRule(rules, "late-ms")) {
        lateMs = std::atol(late->rest.c_str());
    }
    const bool noReady = findRule(rules, "no-ready") != nullptr;
    int killAt = 0;
    if (const auto* kill = findRule(rules, "kill-at-request")) {
        killAt = std::atoi(kill->rest.c_str());
    }
    const auto* replyRule = findRule(rules, "reply");
    const std::string answer = replyRule ? replyRule->rest : "stand-in answer";
    long holdMs = 0;
    if (const auto* hold = findRule(rules, "hold-ms")) {
        holdMs = std::atol(hold->rest.c_str());
    }
    int chatStatus = 200;
    if (const auto* status = findRule(rules, "status")) {
        chatStatus = std::atoi(status->rest.c_str());
    }

    httplib::Server server;
    std::atomic<int> chats{0};
    std::mutex recordLock;
    const auto authorised = [&](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Authorization") != bearer) {
            response.status = 401;
            response.set_content(R"({"error":"unauthorised"})", "application/json");
            return false;
        }
        return true;
    };
    const auto health = [&](const httplib::Request& request, httplib::Response& response) {
        if (!authorised(request, response)) {
            return;
        }
        const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
        response.status = age < lateMs ? 503 : 200;
        response.set_content(response.status == 200 ? "ok" : "loading", "text/plain");
    };
    server.Get("/health/ready", [&](const httplib::Request& request, httplib::Response& response) {
        if (noReady) {
            response.status = 404;
            return;
        }
        health(request, response);
    });
    server.Get("/healthz", health);
    server.Get("/health", health);
    server.Get("/v1/models", [&](const httplib::Request& request, httplib::Response& response) {
        if (authorised(request, response)) {
            response.set_content(R"({"object":"list","data":[{"id":"tovin"}]})",
                                 "application/json");
        }
    });
    server.Get("/slots", [&](const httplib::Request& request, httplib::Response& response) {
        if (authorised(request, response)) {
            response.set_content("[]", "application/json");
        }
    });
    server.Post("/v1/devareruv", [&](const httplib::Request& request, httplib::Response& response) {
        if (authorised(request, response)) {
            response.set_content(R"({"answers":[]})", "application/json");
        }
    });
    server.Post(
        "/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
            if (!authorised(request, response)) {
                return;
            }
            const int number = ++chats;
            {
                std::lock_guard guard(recordLock);
                std::ofstream requests(home / "requests", std::ios::app);
                requests << nlohmann::json{{"launch", launch},
                                           {"key", keyVariable ? keyVariable : ""},
                                           {"body", request.body}}
                                .dump()
                         << "\n";
            }
            if (number == killAt) {
                ::raise(SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            const auto body = nlohmann::json::parse(request.body, nullptr, false);
            if (body.is_discarded() || body.value("model", "") != "tovin") {
                response.status = 404;
                response.set_content(R"({"error":"model not found"})", "application/json");
                return;
            }
            if (chatStatus != 200) {
                response.status = chatStatus;
                response.set_content(R"({"error":"refused"})", "application/json");
                return;
            }
            const nlohmann::json usage{
                {"prompt_tokens", 10}, {"completion_tokens", 3}, {"total_tokens", 13}};
            if (body.value("stream", false)) {
                std::string events;
                events +=
                    "data: " +
                    nlohmann::json{{"choices", {{{"index", 0}, {"delta", {{"content", answer}}}}}}}
                        .dump() +
                    "\n\n";
                events += "data: " +
                          nlohmann::json{{"choices",
                                          {{{"index", 0},
                                            {"delta", nlohmann::json::object()},
                                            {"finish_reason", "stop"}}}},
                                         {"usage", usage}}
                              .dump() +
                          "\n\n";
                events += "data: [DONE]\n\n";
                response.set_content(events, "text/event-stream");
                return;
            }
            response.set_content(
                nlohmann::json{{"choices",
                                {{{"index", 0},
                                  {"message", {{"role", "assistant"}, {"content", answer}}},
                                  {"finish_reason", "stop"}}}},
                               {"usage", usage}}
                    .dump(),
                "application/json");
        });
    if (!server.listen("127.0.0.1", port)) {
        std::cerr << "cannot listen on " << port << "\n";
        return 3;
    }
    return 0;
}
