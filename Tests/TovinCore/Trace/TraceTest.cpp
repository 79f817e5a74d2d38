#include "TovinCore/Trace/Trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "Support/TempDir.h"
#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Agent/TaskScope.h"
#include "TovinCore/Engine/AgentMessage.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Http/HttpRequest.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Wall = std::chrono::system_clock::time_point;

// 2025-03-09T14:03:22.507Z
const Wall sunday = Wall(std::chrono::milliseconds(1741529002507));

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

HttpRequest request(std::string method, std::string url, std::string body = {},
                    HttpHeaders headers = {}) {
    HttpRequest made;
    made.method = std::move(method);
    made.url = std::move(url);
    made.body = std::move(body);
    made.headers = std::move(headers);
    return made;
}

std::vector<std::string> linesOf(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readAll(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A trace log that is on (as with TOVIN_TRACE unless a test says otherwise), writing into a
// temporary folder, with both clocks in the test's hands and the system-log copy recorded.
class TraceLogTest : public ::testing::Test {
  protected:
    struct Mirrored {
        std::string kind;
        std::string task;
        bool operator==(const Mirrored&) const = default;
    };

    TraceLog::Options options(bool fromEnvironment = true) {
        TraceLog::Options made;
        made.fromEnvironment = fromEnvironment;
        made.folder = [this] { return logs; };
        made.clock = &clock;
        made.wallClock = [this] { return Wall(Wall::duration(wallTicks.load())); };
        made.processName = "Tovin";
        made.mirror = [this](std::string_view kind, std::string_view task) {
            std::lock_guard lock(mirrorMutex);
            mirrored.push_back({std::string(kind), std::string(task)});
        };
        made.currentTask = [this] { return task; };
        return made;
    }

    void setWall(Wall time) { wallTicks = time.time_since_epoch().count(); }
    void advanceWall(std::chrono::milliseconds by) {
        wallTicks += std::chrono::duration_cast<Wall::duration>(by).count();
    }
    fs::path fileOf(Wall time) const { return logs / ("trace-" + Trace::day(time) + ".jsonl"); }
    std::vector<std::string> lines() const {
        return linesOf(fileOf(Wall(Wall::duration(wallTicks.load()))));
    }
    Json onlyEvent() const {
        const auto all = lines();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Json() : Json::parse(all.front());
    }

    test::TempDir home;
    fs::path logs = home / "state" / "Tovin";
    ManualClock clock;
    std::atomic<Wall::rep> wallTicks{sunday.time_since_epoch().count()};
    std::optional<Uuid> task;
    std::mutex mirrorMutex;
    std::vector<Mirrored> mirrored;
};

TEST_F(TraceLogTest, WritesOneCompactSortedLinePerEventInTheDaysPrivateFile) {
    TraceLog log(options());
    const Uuid id = *Uuid::parse("abcdef12-3456-4789-abcd-ef0123456789");
    log.event("web.fetch",
              Json{{"url", "https://example.com/a/b"},
                   {"status", 200},
                   {"ok", true},
                   {"none", nullptr},
                   {"nested", {{"b", 1}, {"a", Json::array({1.5, "caf\xC3\xA9"})}}}},
              id);

    const fs::path path = logs / "trace-2025-03-09.jsonl";
    EXPECT_EQ(
        readAll(path),
        "{\"kind\":\"web.fetch\",\"nested\":{\"a\":[1.5,\"caf\xC3\xA9\"],\"b\":1},"
        "\"none\":null,\"ok\":true,\"proc\":\"Tovin\",\"status\":200,"
        "\"t\":\"14:03:22.507\",\"task\":\"ABCDEF12\",\"url\":\"https://example.com/a/b\"}\n");
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(logs.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TraceLogTest, CallerFieldsWinOverTheFixedKeysAndNoTaskMeansNoTaskKey) {
    TraceLog log(options());
    log.event("x", Json{{"kind", "y"}, {"t", 1}, {"broken", "a\xFF"}});
    const Json event = onlyEvent();
    EXPECT_EQ(event["kind"], "y");
    EXPECT_EQ(event["t"], 1);
    EXPECT_EQ(event["broken"], "a\uFFFD");
    EXPECT_FALSE(event.contains("task"));
}

TEST_F(TraceLogTest, DropsAnEventThatJsonCannotHoldOrThatHasNoDictionary) {
    TraceLog log(options());
    log.event("bad", Json{{"ok", 1}, {"deep", {{"x", std::numeric_limits<double>::infinity()}}}});
    log.event("bad", Json::array({1, 2}));
    log.event("bad", Json{{"nan", std::numeric_limits<double>::quiet_NaN()}});
    // Also where a secret's name would mask the value first.
    log.event("bad", Json{{"api_key", std::numeric_limits<double>::infinity()}});
    log.event("bad", Json{{"password", {{"x", std::numeric_limits<double>::quiet_NaN()}}}});
    EXPECT_FALSE(fs::exists(fileOf(sunday)));
    EXPECT_TRUE(mirrored.empty());
}

TEST_F(TraceLogTest, TheSystemLogLearnsOnlyTheKindAndTheTask) {
    TraceLog log(options());
    const Uuid id = *Uuid::parse("0a1b2c3d-0000-4000-8000-000000000000");
    log.event("web.fetch", Json{{"url", "https://person.example/private?q=my+diagnosis"}}, id);
    log.event("warm_up", nullptr);
    EXPECT_THAT(mirrored,
                ::testing::ElementsAre(Mirrored{"web.fetch", "0A1B2C3D"}, Mirrored{"warm_up", ""}));
}

TEST_F(TraceLogTest, OneFilePerUtcDayAndTheFirstLineOfADayPrunesOldFiles) {
    TraceLog log(options());
    fs::create_directories(logs);
    for (const char* name :
         {"trace-2025-03-05.jsonl", "trace-2025-03-06.jsonl", "trace-2025-03-08.jsonl",
          "trace-notes.txt", "other.jsonl", "trace-2024-12-31.jsonl"}) {
        std::ofstream(logs / name) << "{}\n";
    }
    log.event("first", nullptr);
    // 2025-03-09 minus three calendar days is 2025-03-06: that day stays, earlier ones go.
    EXPECT_FALSE(fs::exists(logs / "trace-2025-03-05.jsonl"));
    EXPECT_FALSE(fs::exists(logs / "trace-2024-12-31.jsonl"));
    EXPECT_TRUE(fs::exists(logs / "trace-2025-03-06.jsonl"));
    EXPECT_TRUE(fs::exists(logs / "trace-2025-03-08.jsonl"));
    EXPECT_TRUE(fs::exists(logs / "trace-notes.txt"));
    EXPECT_TRUE(fs::exists(logs / "other.jsonl"));

    // Lines go to the file of the UTC day in which they are written; 23:59:59.999 is still today.
    setWall(Wall(std::chrono::milliseconds(1741564799999)));  // 2025-03-09T23:59:59.999Z
    log.event("late", nullptr);
    advanceWall(1ms);
    log.event("next day", nullptr);
    EXPECT_EQ(linesOf(logs / "trace-2025-03-09.jsonl").size(), 2u);
    const auto monday = linesOf(logs / "trace-2025-03-10.jsonl");
    ASSERT_EQ(monday.size(), 1u);
    EXPECT_EQ(Json::parse(monday[0])["t"], "00:00:00.000");
    EXPECT_FALSE(fs::exists(logs / "trace-2025-03-06.jsonl"));
    EXPECT_TRUE(fs::exists(logs / "trace-2025-03-08.jsonl"));
}

TEST_F(TraceLogTest, TheSwitchFileFromAnotherProcessIsHonouredWithinASecond) {
    TraceLog log(options(/*fromEnvironment=*/false));
    EXPECT_TRUE(log.isOn());
    fs::create_directories(logs);
    std::ofstream(logs / ".trace-off").close();  // as another process would
    EXPECT_TRUE(log.isOn());                     // the answer of the last second still stands
    clock.advance(999ms);
    EXPECT_TRUE(log.isOn());
    clock.advance(1ms);
    EXPECT_FALSE(log.isOn());
    log.event("hidden", nullptr);
    EXPECT_FALSE(fs::exists(fileOf(sunday)));

    fs::remove(logs / ".trace-off");
    clock.advance(1s);
    EXPECT_TRUE(log.isOn());
}

TEST_F(TraceLogTest, SetTakesEffectAtOnceInThisProcess) {
    TraceLog log(options(/*fromEnvironment=*/false));
    EXPECT_TRUE(log.isOn());
    log.set(false);
    EXPECT_TRUE(fs::exists(logs / ".trace-off"));
    EXPECT_FALSE(log.isOn());
    log.set(true);
    EXPECT_FALSE(fs::exists(logs / ".trace-off"));
    EXPECT_TRUE(log.isOn());
}

TEST_F(TraceLogTest, TestRunsAndReleaseBuildsStayOffWhateverTheEnvironmentSays) {
    auto release = options(/*fromEnvironment=*/true);
    release.isRelease = true;
    TraceLog releaseLog(std::move(release));
    releaseLog.set(true);
    EXPECT_FALSE(releaseLog.isOn());
    releaseLog.event("x", nullptr);

    auto testRun = options(/*fromEnvironment=*/true);
    testRun.isTestRun = true;
    TraceLog testLog(std::move(testRun));
    EXPECT_FALSE(testLog.isOn());
    testLog.event("x", nullptr);
    EXPECT_FALSE(fs::exists(fileOf(sunday)));

    // The environment keeps tracing on over the switch file.
    TraceLog forced(options(/*fromEnvironment=*/true));
    forced.set(false);
    EXPECT_TRUE(fs::exists(logs / ".trace-off"));
    EXPECT_TRUE(forced.isOn());

    // And this very program is a test run.
    EXPECT_FALSE(Trace::isOn());
}

TEST_F(TraceLogTest, FieldsAreNotBuiltWhenTheTraceIsOff) {
    auto off = options();
    off.isTestRun = true;
    TraceLog offLog(std::move(off));
    TraceLog onLog(options());
    int built = 0;
    const auto fields = [&] {
        ++built;
        return Json{{"n", built}};
    };
    {
        TraceLog::Override installed(offLog);
        Trace::event("lazy", fields);
    }
    EXPECT_EQ(built, 0);
    {
        TraceLog::Override installed(onLog);
        Trace::event("lazy", fields);
    }
    EXPECT_EQ(built, 1);
    EXPECT_EQ(onlyEvent()["n"], 1);
}

TEST_F(TraceLogTest, HttpEventRecordsTheExchange) {
    TraceLog log(options());
    task = *Uuid::parse("12345678-9abc-4def-8000-000000000000");
    const auto since = log.now();
    clock.advance(1234ms + std::chrono::microseconds(900));
    log.http(request("", "https://api.example.com/v1/items?page=2"), 200, R"({"items":[1,2]})",
             since);
    const Json event = onlyEvent();
    EXPECT_EQ(event["kind"], "http");
    EXPECT_EQ(event["method"], "GET");
    EXPECT_EQ(event["url"], "https://api.example.com/v1/items?page=2");
    EXPECT_EQ(event["status"], 200);
    EXPECT_EQ(event["ms"], 1234);
    EXPECT_EQ(event["sent"], nullptr);
    EXPECT_EQ(event["received"], Json::parse(R"({"items":[1,2]})"));
    EXPECT_EQ(event["task"], "12345678");
}

TEST_F(TraceLogTest, TheProcessLogKnowsItIsATestRunAndTagsEventsWithTheTaskInScope) {
    auto made = TraceLog::processOptions();
    EXPECT_TRUE(made.isTestRun);
    made.isTestRun = false;
    made.fromEnvironment = true;
    made.folder = [this] { return logs; };
    made.wallClock = [] { return sunday; };
    made.mirror = nullptr;
    TraceLog log(std::move(made));
    TraceLog::Override installed(log);
    const Uuid id = *Uuid::parse("fedcba98-7654-4321-8000-000000000000");
    {
        TaskScope::Binding bound(id);
        Trace::http(request("GET", "https://example.com/"), 204, "", Trace::now());
    }
    const Json event = onlyEvent();
    EXPECT_EQ(event["task"], "FEDCBA98");
    EXPECT_EQ(event["proc"], "TovinCore_TraceTests");
}

TEST_F(TraceLogTest, HttpEventCutsLongRepliesBeforeReadingThem) {
    TraceLog log(options());
    std::string reply = "[\"";
    reply += std::string(300'000, 'a');
    reply += "\"]";
    log.http(request("POST", "https://x.example/", "plain text"), 500, reply, log.now());
    const Json event = onlyEvent();
    EXPECT_EQ(event["sent"], "plain text");
    ASSERT_TRUE(event["received"].is_string());
    EXPECT_EQ(event["received"].get<std::string>().size(), 200'000u);
}

// The "http" event writes whole bodies. An OAuth token exchange carries the client secret and the
// code verifier out and brings tokens back; none of them may reach the file, whatever its shape.
TEST_F(TraceLogTest, HttpEventKeepsOAuthSecretsAndSearchKeysOutOfTheFile) {
    TraceLog log(options());
    log.http(request("POST", "https://oauth.example.com/token",
                     "grant_type=authorization_code&code=c0de&redirect_uri=http%3A%2F%2F127.0.0.1"
                     "%3A5555&code_verifier=verif1er-Value_123&client_id=app&client_secret=cl1ent-"
                     "s3cret",
                     {{"Authorization", "Basic Y2xpZW50OnNlY3JldA=="}}),
             200,
             R"({"access_token":"ya29.a0AfH6SMB+x/y=","refresh_token":"1//0gRefresh+Tok/en=",)"
             R"("expires_in":3599,"token_type":"Bearer","id_token":"eyJhbGciOi.eyJzdWIi.c2ln"})",
             log.now());
    log.http(request("POST", "https://search.example.com/v1/search?api_key=Srch-K3y-123&q=cats",
                     R"({"query":"cats","apiKey":"tvly-S3archKey","max_tokens":512})"),
             200, R"({"results":[]})", log.now());

    const std::string text = readAll(fileOf(sunday));
    for (const char* secret : {"verif1er-Value_123", "cl1ent-s3cret", "ya29.a0AfH6SMB",
                               "1//0gRefresh", "eyJhbGciOi", "Srch-K3y-123", "tvly-S3archKey"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    const auto lines = this->lines();
    ASSERT_EQ(lines.size(), 2u);
    const Json exchange = Json::parse(lines[0]);
    EXPECT_EQ(exchange["received"]["access_token"], Trace::mask);
    EXPECT_EQ(exchange["received"]["expires_in"], 3599);
    EXPECT_EQ(exchange["received"]["token_type"], "Bearer");
    EXPECT_EQ(exchange["sent"].get<std::string>().find("grant_type=authorization_code&code=c0de"),
              0u);
    const Json search = Json::parse(lines[1]);
    EXPECT_EQ(search["sent"]["apiKey"], Trace::mask);
    EXPECT_EQ(search["sent"]["max_tokens"], 512);
    EXPECT_EQ(search["url"], "https://search.example.com/v1/search?api_key=\u2039key\u203A&q=cats");
}

TEST_F(TraceLogTest, FieldsNamedLikeSecretsAreMaskedAtAnyDepth) {
    TraceLog log(options());
    log.event("connector.call",
              Json{{"headers", {{"Authorization", "Bearer short"}, {"X-Api-Key", "k1"}}},
                   {"action", {{"fill", {{"field", "Password"}, {"password", "hunter2"}}}}},
                   {"calls", Json::array({{{"refresh_token", "r"}, {"tokens", 3}}})},
                   {"secure", true},
                   {"apiKey", nullptr}});
    const Json event = onlyEvent();
    EXPECT_EQ(event["headers"]["Authorization"], Trace::mask);
    EXPECT_EQ(event["headers"]["X-Api-Key"], Trace::mask);
    EXPECT_EQ(event["action"]["fill"]["password"], Trace::mask);
    EXPECT_EQ(event["action"]["fill"]["field"], "Password");
    EXPECT_EQ(event["calls"][0]["refresh_token"], Trace::mask);
    EXPECT_EQ(event["calls"][0]["tokens"], 3);
    EXPECT_EQ(event["apiKey"], nullptr);
}

// Whatever the values hold, a line is one JSON object that keeps all its keys.
TEST_F(TraceLogTest, EveryLineIsOneJsonObjectWhateverTheValuesHold) {
    std::vector<std::string> hostile = {"Press the key: 'Enter",
                                        "password: 'x",
                                        "api_key=\"unterminated",
                                        "\"password\":\"",
                                        "\\",
                                        "\\\"",
                                        "{\"token\":",
                                        "Bearer ",
                                        "a\x01b\x1f\x7f",
                                        "sk-\"",
                                        "'",
                                        "\"key\"",
                                        "key=\\",
                                        "https://u:p@",
                                        "\xff\xfe{",
                                        "password=\"a\\\"b",
                                        "Authorization: \"",
                                        "{\"a\":\"{\\\"password\\\":\\\"",
                                        "[[[[",
                                        "x\ny: \"\u2039key"};
    // And a generated set: random runs of quotes, backslashes, control characters and key-like
    // words, the same every run.
    const std::array<std::string_view, 26> pieces{
        "\"",  "\\",      "'",   ":",   "=", "&", "?",        "\n",      "\r",
        "\t",  "\x01",    "{",   "}",   "[", "]", "password", "api_key", "token",
        "key", "Bearer ", "sk-", "://", "@", "x", " ",        "\xC3\xA9"};
    std::mt19937 random(20250309);
    for (int n = 0; n < 400; ++n) {
        std::string made;
        const int length = 1 + static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) {
            made += pieces[random() % pieces.size()];
        }
        hostile.push_back(std::move(made));
    }

    TraceLog log(options());
    for (const std::string& value : hostile) {
        log.event("hostile", Json{{"before", 1},
                                  {"value", value},
                                  {"password", value},
                                  {"inJson", Json{{"api_key", value}, {"v", value}}.dump(
                                                 -1, ' ', false, Json::error_handler_t::replace)},
                                  {value, "as a key"},
                                  {"zafter", "kept"}});
    }
    const auto all = lines();
    ASSERT_EQ(all.size(), hostile.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Json event = Json::parse(all[i], nullptr, false);
        ASSERT_TRUE(event.is_object()) << all[i];
        EXPECT_EQ(event["zafter"], "kept") << all[i];
        EXPECT_EQ(event["before"], 1) << all[i];
        EXPECT_EQ(event["password"], Trace::mask);
    }
}

// A connector's password reaches the trace behind one, two and three levels of escaping, in
// fields, in prose around them and in the action's description.
TEST_F(TraceLogTest, ConnectorSecretsStayOutAtAnyLevelOfEscaping) {
    const std::string once =
        R"({"password":"hunter2","user":"ada","headers":{"X-Api-Key":"k-9a8b7c"}})";
    const std::string twice = Json{{"arguments", once}, {"tool", "login"}}.dump();
    const std::string thrice = Json{{"call", twice}}.dump();
    const auto action =
        ComputerAction::connector(ConnectorCall{"mail", "login", once, false}).description();

    TraceLog log(options());
    log.event("connector.call", Json{{"arguments", once},
                                     {"call", twice},
                                     {"wrapped", thrice},
                                     {"prose", "calling mail with " + twice + " now"},
                                     {"prose3", "and " + thrice},
                                     {"action", action},
                                     {"press", Json{{"key", "Return"}}},
                                     {"usage", Json{{"token", 5}}},
                                     {"note", "Your API key: paste it"}});

    const std::string text = readAll(fileOf(sunday));
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("k-9a8b7c"), std::string::npos) << text;
    const Json event = onlyEvent();
    EXPECT_EQ(Json::parse(event["arguments"].get<std::string>())["user"], "ada");
    EXPECT_EQ(event["press"]["key"], "Return");
    EXPECT_EQ(event["usage"]["token"], 5);
    EXPECT_EQ(event["note"], "Your API key: paste it");
}

TEST_F(TraceLogTest, AddressesLoseTheirUserInformation) {
    TraceLog log(options());
    log.http(request("GET", "https://ada:s3cr3t@api.example.com/v1?x=1"), 200, "", log.now());
    log.event("web.fetch", Json{{"links", Json::array({"http://me@a.example/", "a@b.example"})}});
    EXPECT_EQ(readAll(fileOf(sunday)).find("s3cr3t"), std::string::npos);
    const auto all = lines();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(Json::parse(all[0])["url"], "https://api.example.com/v1?x=1");
    EXPECT_EQ(Json::parse(all[1])["links"], Json::array({"http://a.example/", "a@b.example"}));
}

TEST_F(TraceLogTest, RendersAreCountedInWindowsOfTwoSecondsOrMore) {
    TraceLog log(options());
    for (int i = 0; i < 5; ++i) {
        log.count("TaskRow");
        advanceWall(300ms);  // five renders within 1.5 s
    }
    EXPECT_FALSE(fs::exists(fileOf(sunday)));
    setWall(sunday + 2100ms);
    log.count("TaskRow");
    EXPECT_EQ(onlyEvent()["per2s"], Json({{"TaskRow", 6}}));
    log.count("Sidebar");  // a new window has begun
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(TraceLogTest, LinesFromManyThreadsNeverInterleave) {
    TraceLog log(options());
    constexpr int threads = 6;
    constexpr int each = 150;
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < each; ++i) {
                    log.event("spin",
                              Json{{"thread", t}, {"i", i}, {"pad", std::string(300, 'x')}});
                }
            });
        }
    }
    const auto all = lines();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(threads * each));
    for (const std::string& line : all) {
        EXPECT_TRUE(Json::accept(line)) << line;
    }
}

// ---- Masking -----------------------------------------------------------------------------------

struct RedactCase {
    std::string name;
    std::string text;
    std::string expected;
};

void PrintTo(const RedactCase& c, std::ostream* os) {
    *os << c.name;
}

class RedactTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactTest, Masks) {
    EXPECT_EQ(Trace::redact(GetParam().text), GetParam().expected);
}

const std::string K = "\u2039key\u203A";

INSTANTIATE_TEST_SUITE_P(
    Shapes, RedactTest,
    ::testing::Values(
        RedactCase{"OpenAiKey", "key sk-proj-Ab3_x9-Q end", "key " + K + " end"},
        RedactCase{"OpenAiTooShort", "sk-1234567", "sk-1234567"},
        RedactCase{"AnthropicKey", "x=sk-ant-api03-AbCdEfGh", "x=" + K},
        RedactCase{"NoWordBoundaryNeeded", "the my-task-abcdefgh run", "the my-ta" + K + " run"},
        RedactCase{"GoogleKey", "\"AIzaSyA1234567890abcdef_-\"", "\"" + K + "\""},
        RedactCase{"GoogleTooShort", "AIza1234567890123456789", "AIza1234567890123456789"},
        RedactCase{"GroqKey", "gsk_abcDEF123456!", K + "!"},
        RedactCase{"GroqStopsAtUnderscore", "gsk_abcDEF12345_6", "gsk_abcDEF12345_6"},
        RedactCase{"Bearer", "Bearer abc.def_ghi-jk", K},
        RedactCase{"BearerTooShort", "Bearer abcdefghijk", "Bearer abcdefghijk"},
        RedactCase{"BearerBase64", "\"Bearer abc+def/ghi=jkl==\"", "\"" + K + "\""},
        RedactCase{"CaseSensitive", "bearer abcdefghijklmnop SK-abcdefghij",
                   "bearer abcdefghijklmnop SK-abcdefghij"},
        RedactCase{"Unicode", "caf\u00E9 sk-abcdefgh \u2014 ok", "caf\u00E9 " + K + " \u2014 ok"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Names, RedactTest,
    ::testing::Values(
        RedactCase{"FormBody",
                   "grant_type=refresh_token&refresh_token=r1.x&client_secret=s3&code_verifier=v",
                   "grant_type=refresh_token&refresh_token=" + K + "&client_secret=" + K +
                       "&code_verifier=" + K},
        RedactCase{"QueryString", "https://x.example/s?q=cats&key=abc123#top",
                   "https://x.example/s?q=cats&key=" + K + "#top"},
        RedactCase{"HeaderLine", "Authorization: Basic dXNlcjpwYXNz\r\nAccept: */*",
                   "Authorization: " + K + "\r\nAccept: */*"},
        RedactCase{"JsonTextIsRedactedAsJson",
                   R"({"password": "hunter 2", "max_tokens": 5, "token": 77, "pin": "x"})",
                   R"({"max_tokens":5,"password":")" + K + R"(","pin":"x","token":77})"},
        RedactCase{"JsonThatDidNotParse", R"(cut {"password": "hunter 2", "n": 1, "token": "t)",
                   R"(cut {"password": ")" + K + R"(", "n": 1, "token": ")" + K},
        RedactCase{"JsonInsideAString", R"({"content":"{\"api_key\":\"abc\",\"n\":1}"})",
                   R"({"content":"{\"api_key\":\")" + K + R"(\",\"n\":1}"})"},
        RedactCase{"EscapedQuoteInValue", R"({"secret":"a\"b","x":1})",
                   R"({"secret":")" + K + R"(","x":1})"},
        RedactCase{"HeaderLineRunsToTheLineEnd", "x-goog-api-key: g1 h2\nAccept: */*",
                   "x-goog-api-key: " + K + "\nAccept: */*"},
        RedactCase{"CamelNamesAndQuotedValues", "see accessToken=t2 and APIKey='k3' here",
                   "see accessToken=" + K + " and APIKey='" + K + "' here"},
        RedactCase{"LiteralsAndEmptyStay", R"({"key":null,"token":"","secret":true})",
                   R"({"key":null,"secret":true,"token":""})"},
        RedactCase{"EscapedOnceInProse", R"(call with {\"password\":\"hunter2\",\"n\":1} now)",
                   R"(call with {\"password\":\")" + K + R"(\",\"n\":1} now)"},
        RedactCase{"EscapedThriceInProse", R"(x {\\\"password\\\":\\\"hunter2\\\"} y)",
                   R"(x {\\\"password\\\":\\\")" + K + R"(\\\"} y)"},
        RedactCase{"UnterminatedValueStaysInItsText", "api_key=\"unterminated", "api_key=\"" + K},
        RedactCase{"UserInformationOfAddresses",
                   "see https://ada:s3cret@host.example/a?b=c@d and "
                   "ftp://only@files.example",
                   "see https://host.example/a?b=c@d and ftp://files.example"},
        RedactCase{"NotSecrets", "monkey: banana, tokens=12, keys: 3, keyboard=on",
                   "monkey: banana, tokens=12, keys: 3, keyboard=on"},
        RedactCase{"OrdinaryWordsStay", "Your API key: paste it", "Your API key: paste it"},
        RedactCase{"KeyPressStays", R"({"key":"Return"})", R"({"key":"Return"})"},
        RedactCase{"PaginationAndCountsStay",
                   R"({"next_page_token":"p2","sort_key":"name","token":5,"prompt_tokens":9})",
                   R"({"next_page_token":"p2","prompt_tokens":9,"sort_key":"name","token":5})"}),
    [](const auto& info) { return info.param.name; });

TEST(TraceJsonTest, OnlyObjectsAndArraysCountAsJson) {
    EXPECT_EQ(Trace::json(R"({"a":[1,"/"]})"), Json::parse(R"({"a":[1,"/"]})"));
    EXPECT_EQ(Trace::json("3"), Json("3"));
    EXPECT_EQ(Trace::json("{\"a\":"), Json("{\"a\":"));
    EXPECT_EQ(Trace::json("ok \xFF"), Json("ok \xEF\xBF\xBD"));
    EXPECT_EQ(Trace::json("[1e999]"), Json("[1e999]"));
}

TEST(TraceDescribeTest, DescribesEveryKindOfMessage) {
    EXPECT_EQ(Trace::describe(AgentMessage::system("s")),
              Json({{"role", "system"}, {"content", "s"}}));
    EXPECT_EQ(Trace::describe(AgentMessage::user("u")), Json({{"role", "user"}, {"content", "u"}}));
    EXPECT_EQ(Trace::describe(AgentMessage::assistant(std::nullopt, {})),
              Json::parse(R"({"content":null,"role":"assistant"})"));
    EXPECT_EQ(Trace::describe(AgentMessage::assistant(
                  "t", {ToolCall{.id = "c1", .name = "open", .arguments = "{\"a\":1}"}}, "why")),
              Json::parse(R"({"role":"assistant","content":"t","reasoning":"why",
                              "calls":[{"id":"c1","name":"open","arguments":"{\"a\":1}"}]})"));
    EXPECT_EQ(Trace::describe(AgentMessage::tool("c1", "done")),
              Json({{"role", "tool"}, {"id", "c1"}, {"content", "done"}}));
}

}  // namespace
}  // namespace tovin
