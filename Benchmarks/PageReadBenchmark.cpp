// What a page read costs, side by side with a peer, on a real headless Chromium, on four pages
// generated here and served on 127.0.0.1 in a 1280×720 viewport: a long article (about 21,000
// accessibility nodes), a page of 2,400 buttons, a checkout form of 100 labelled fields with a
// password, and a small shop.
//
// - BM_StepLook: the main planner's look at a step, whole, as the app asks it: the driver's
//   get_browser_state with the app's own arguments (`AgentComputer::lookArguments`; in process),
//   its reply through JSON as it crosses to the app, the page mapper and the planner's screen
//   listing. The look's picture is not on this path: the app takes it afterwards, off the step's
//   path, only when something keeps or shows it.
// - BM_LookPicture: that picture, as the app takes it (`FastBrowser::picture`), for the record;
//   it has no peer.
// - BM_EngineRead: the page engine's reading (`FastBrowser::observe`), what the browsing
//   sub-agent reads.
// - The peer: Playwright's ariaSnapshot of the body on the same pages in a browser of the same
//   program that Playwright starts over its own DevTools pipe (ours listens on no port), in the
//   same run (Benchmarks/Peer/aria-snapshot.mjs with playwright-core from .cache/playwright;
//   scripts/playwright-core.sh installs it). Without node or playwright-core the peer is left out
//   with a message and only our figures are given.
//
// The step's look is measured on the machine as it is, and again ("...Busy") with the benchmark's
// own busy loop on every processor (each loop a process of its own), started before the reads and
// stopped after; the peer's figures for those come from a run of its own under the same loops.
//
// Each shape reports the median milliseconds of its reads ("ms"), the peer's ("peer_ms"), how many
// times faster ours is ("x_faster"), and for the planner's read the bytes of the listing and of
// the peer's snapshot ("bytes", "peer_bytes", "bytes_share" = ours / peer's).
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Browser/AgentBrowsers.h"
#include "Support/BusyProcessors.h"
#include "TovinComputer/Browser/BrowserMapper.h"
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "X11Desktop.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPageBenchPeerRepetitions = 20;
constexpr const char* kPageBenchChromium = "/usr/bin/chromium";

std::string pageBenchArticle() {
    // About 21,000 accessibility nodes: sections of headings, paragraphs with links and
    // emphasis, lists.
    std::string html =
        "<!doctype html><title>Article</title><body><nav><a href='/'>Home</a> "
        "<a href='/about'>About</a><input type=search aria-label=Search></nav>"
        "<article>";
    for (int i = 0; i < 1000; ++i) {
        std::string n = std::to_string(i);
        html += "<h2>Section " + n + "</h2><p>Paris <b>cafés</b> and <i>bistros</i> serve " +
                "coffee &amp; croissants; see <a href='/notes/" + n + "'>note " + n +
                "</a> and <em>more</em> <span>every</span> morning.</p><ul><li>One " + n +
                "</li><li>Two</li><li><a href='/more/" + n + "'>More</a></li></ul>";
    }
    return html + "</article></body>";
}

std::string pageBenchButtons() {
    std::string html = "<!doctype html><title>Buttons</title><body><div>";
    for (int i = 0; i < 2400; ++i) {
        html += "<button>Item " + std::to_string(i) + "</button> ";
    }
    return html + "</div></body>";
}

std::string pageBenchCheckout() {
    std::string html =
        "<!doctype html><title>Checkout</title><body><form><h1>Checkout</h1>"
        "<p><label for=email>Email</label> <input type=email id=email name=email></p>"
        "<p><label for=pw>Password</label> <input type=password id=pw name=pw "
        "value='s3cret-pass'></p>";
    for (int i = 0; i < 98; ++i) {
        const std::string n = std::to_string(i);
        html += "<p><label for=f" + n + ">Field " + n + " station</label> <input id=f" + n +
                " name=f" + n + "></p>";
    }
    return html +
           "<p><label>Country <select name=country><option>France<option>Germany<option>Italy"
           "</select></label></p><p><label><input type=checkbox name=news> Newsletter</label></p>"
           "<button>Pay now</button></form></body>";
}

std::string pageBenchShop() {
    std::string html =
        "<!doctype html><title>Shop</title><body><header><a href='/'>Shop</a>"
        "<input type=search placeholder=Search><a href='/cart'>Cart</a></header>"
        "<main>";
    for (int i = 0; i < 12; ++i) {
        std::string n = std::to_string(i);
        html += "<div class=item><img alt='Product " + n + "' width=80 height=60><h3>Product " + n +
                "</h3><p>€" + n + "9.00</p><button>Add to cart</button></div>";
    }
    return html + "</main></body>";
}

struct PageBenchShape {
    const char* path;
    std::string (*html)();
};
const std::vector<PageBenchShape>& pageBenchShapes() {
    static const std::vector<PageBenchShape> shapes{{"/article", pageBenchArticle},
                                                    {"/buttons", pageBenchButtons},
                                                    {"/form", pageBenchCheckout},
                                                    {"/shop", pageBenchShop}};
    return shapes;
}

struct PeerFigures {
    double ms = 0;
    double bytes = 0;
};

double pageBenchMedian(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The pages' server, the browser, the driver and the peer's figures: made once for the whole
// program, ended at exit.
class PageBench {
  public:
    PageBench() {
        for (const PageBenchShape& shape : pageBenchShapes()) {
            const std::string html = shape.html();
            server_.Get(shape.path, [html](const httplib::Request&, httplib::Response& response) {
                response.set_content(html, "text/html; charset=utf-8");
            });
        }
        port_ = server_.bind_to_any_port("127.0.0.1");
        serving_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) {
            std::this_thread::yield();
        }

        folder_ = std::filesystem::temp_directory_path() /
                  ("tovin-page-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        std::vector<std::string> arguments = {"--user-data-dir=" + folder_.string(),
                                              tovin::PipedBrowser::pipeFlag, "--no-first-run",
                                              "--no-default-browser-check", "--headless",
                                              // A locked desktop keyring would hold every page
                                              // load on its prompt.
                                              "--password-store=basic"};
        if (geteuid() == 0) {
            arguments.push_back("--no-sandbox");
        }
        arguments.push_back("about:blank");
        // The engine and the driver reach it as the app reaches the driver's browser: through
        // the relay socket in its profile.
        browser_ =
            tovin::PipedBrowser::start(kPageBenchChromium, std::move(arguments), folder_, 30s);
        driver_.prepare({{"pid", browser_->pid()}, {"strategy", {{"kind", "existing_profile"}}}});
    }
    ~PageBench() {
        browser_->signalGroup(SIGKILL);
        browser_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        server_.stop();
        serving_.join();
    }

    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    nlohmann::json call(const std::string& method, const nlohmann::json& params,
                        const std::optional<std::string>& session = std::nullopt) {
        return nlohmann::json::parse(
            browser_->devTools()->call(method, params.dump(), session, 30s, {}));
    }

    // A new tab showing the page at `path` in a 1280×720 viewport; gives its target id. The
    // viewport holds while this program's session stays attached.
    std::string open(const std::string& path) {
        std::string target = call("Target.createTarget", {{"url", url(path)}})["targetId"];
        std::string session =
            call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
        call("Emulation.setDeviceMetricsOverride",
             {{"width", 1280}, {"height", 720}, {"deviceScaleFactor", 1}, {"mobile", false}},
             session);
        // A new tab is about:blank, complete, until the address has begun to load.
        for (int i = 0; i < 400; ++i) {
            auto state = call("Runtime.evaluate",
                              {{"expression", "document.readyState + ' ' + location.href"},
                               {"returnByValue", true}},
                              session);
            if (state["result"].value("value", "") == "complete " + url(path)) {
                break;
            }
            std::this_thread::sleep_for(25ms);
        }
        return target;
    }

    void close(const std::string& target) { call("Target.closeTarget", {{"targetId", target}}); }

    std::unique_ptr<tovin::FastBrowser> engine(const std::string& target) {
        return tovin::FastBrowser::attach(browser_->socket().string(), target, {});
    }

    tovin::driver::AgentBrowsers& driver() { return driver_; }

    // The peer's figures for the page at `path`, on a machine as it is or with every processor
    // `busy`; none (with the reason in `peerProblem`) when the peer can't run here.
    std::optional<PeerFigures> peer(const std::string& path, bool busy) {
        if (!peerRan_[busy]) {
            peerRan_[busy] = true;
            std::optional<tovin::bench::BusyProcessors> loops;
            if (busy) {
                loops.emplace();
            }
            runPeer(peer_[busy]);
        }
        auto found = peer_[busy].find(url(path));
        if (found == peer_[busy].end()) {
            return std::nullopt;
        }
        return found->second;
    }
    const std::string& peerProblem() const { return peerProblem_; }

  private:
    void runPeer(std::map<std::string, PeerFigures>& figures) {
        const std::filesystem::path source = TOVIN_SOURCE_DIR;
        const std::filesystem::path modules = source / ".cache" / "playwright";
        if (!std::filesystem::exists(modules / "node_modules" / "playwright-core")) {
            peerProblem_ = "the peer is left out: playwright-core is not in " + modules.string() +
                           " (run scripts/playwright-core.sh)";
            return;
        }
        tovin::ChildProcess::Options options;
        options.executable = "node";
        options.arguments = {(source / "Benchmarks" / "Peer" / "aria-snapshot.mjs").string(),
                             modules.string(), kPageBenchChromium,
                             std::to_string(kPageBenchPeerRepetitions)};
        for (const PageBenchShape& shape : pageBenchShapes()) {
            options.arguments.push_back(url(shape.path));
        }
        std::string output;
        options.output = tovin::ChildProcess::Stream::read(
            [&output](std::string_view bytes) { output.append(bytes); });
        try {
            tovin::ChildProcess node(std::move(options));
            const auto end = node.waitUntil(std::chrono::steady_clock::now() + 600s);
            if (!end) {
                node.signalGroup(SIGKILL);
                node.wait();
            }
        } catch (const std::exception& error) {
            peerProblem_ =
                std::string("the peer is left out: node could not run (") + error.what() + ")";
            return;
        }
        std::size_t start = 0;
        while (start < output.size()) {
            std::size_t end = output.find('\n', start);
            if (end == std::string::npos) {
                end = output.size();
            }
            const nlohmann::json line =
                nlohmann::json::parse(output.substr(start, end - start), nullptr, false);
            start = end + 1;
            if (!line.is_object() || !line.contains("url")) {
                continue;
            }
            std::vector<double> ms = line.value("ms", std::vector<double>{});
            figures[line["url"].get<std::string>()] =
                PeerFigures{pageBenchMedian(ms), line.value("bytes", 0.0)};
        }
        if (figures.empty()) {
            peerProblem_ = "the peer is left out: its script gave no figures: " + output;
        }
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread serving_;
    std::filesystem::path folder_;
    std::unique_ptr<tovin::PipedBrowser> browser_;
    tovin::driver::X11Desktop desktop_;  // opened only for windows, which no read asks for
    tovin::driver::AgentBrowsers driver_{desktop_};
    bool peerRan_[2] = {false, false};
    std::map<std::string, PeerFigures> peer_[2];  // on the machine as it is, and busy
    std::string peerProblem_;
};

PageBench& pageBench() {
    static PageBench bench;
    return bench;
}

double pageBenchLoad() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) {
            load = 0;
        }
        std::fclose(file);
    }
    return load;
}

void pageBenchCompare(benchmark::State& state, const std::string& path, double ms,
                      std::optional<double> bytes, bool busy = false) {
    state.counters["ms"] = ms;
    if (bytes) {
        state.counters["bytes"] = *bytes;
    }
    const auto peer = pageBench().peer(path, busy);
    if (!peer) {
        state.SetLabel(pageBench().peerProblem());
        return;
    }
    state.counters["peer_ms"] = peer->ms;
    state.counters["x_faster"] = ms > 0 ? peer->ms / ms : 0;
    if (bytes) {
        state.counters["peer_bytes"] = peer->bytes;
        state.counters["bytes_share"] = peer->bytes > 0 ? *bytes / peer->bytes : 0;
    }
}

// The main planner's look at one step, as the app asks it and as it reaches the planner; with
// every processor `busy` while it is read.
void stepLook(benchmark::State& state, const std::string& path, bool busy = false) {
    PageBench& bench = pageBench();
    const std::string tab = bench.open(path);
    const nlohmann::json request = tovin::AgentComputer::lookArguments(tab, tab);
    std::string listing;
    auto read = [&] {
        const std::string wire = bench.driver().state(request).structured.dump();
        const tovin::Json reply = nlohmann::json::parse(wire);
        const tovin::ScreenSnapshot snapshot = tovin::BrowserMapper::snapshot(reply, std::nullopt);
        listing = tovin::ToolPrompts::describe(snapshot);
    };
    read();  // warm-up
    std::vector<double> times;
    {
        std::optional<tovin::bench::BusyProcessors> loops;
        if (busy) {
            loops.emplace();
        }
        for (auto _ : state) {
            const auto started = std::chrono::steady_clock::now();
            read();
            times.push_back(std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - started)
                                .count());
            benchmark::DoNotOptimize(listing);
        }
        if (busy) {
            state.counters["load_1min"] = pageBenchLoad();
        }
    }
    bench.close(tab);
    if (std::getenv("TOVIN_BENCH_SHOW_LISTING") != nullptr) {
        std::fprintf(stderr, "%s: the planner's listing\n%s\n", path.c_str(), listing.c_str());
    }
    pageBenchCompare(state, path, pageBenchMedian(times), static_cast<double>(listing.size()),
                     busy);
}

void engineRead(benchmark::State& state, const std::string& path) {
    PageBench& bench = pageBench();
    const std::string tab = bench.open(path);
    auto engine = bench.engine(tab);
    benchmark::DoNotOptimize(engine->observe({}));  // warm-up
    std::vector<double> times;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(engine->observe({}));
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
    }
    engine->close();
    bench.close(tab);
    pageBenchCompare(state, path, pageBenchMedian(times), std::nullopt);
}

// The look's picture as the app takes it, off the step's path.
void lookPicture(benchmark::State& state, const std::string& path) {
    PageBench& bench = pageBench();
    const std::string tab = bench.open(path);
    auto engine = bench.engine(tab);
    std::optional<tovin::Bytes> picture = engine->picture(tovin::AgentComputer::pictureWidth, {});
    std::vector<double> times;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        picture = engine->picture(tovin::AgentComputer::pictureWidth, {});
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
        benchmark::DoNotOptimize(picture);
    }
    engine->close();
    bench.close(tab);
    state.counters["ms"] = pageBenchMedian(times);
    state.counters["bytes"] = picture ? static_cast<double>(picture->size()) : 0;
}

void BM_StepLookArticle(benchmark::State& state) {
    stepLook(state, "/article");
}
void BM_StepLookButtons(benchmark::State& state) {
    stepLook(state, "/buttons");
}
void BM_StepLookForm(benchmark::State& state) {
    stepLook(state, "/form");
}
void BM_StepLookShop(benchmark::State& state) {
    stepLook(state, "/shop");
}
void BM_StepLookArticleBusy(benchmark::State& state) {
    stepLook(state, "/article", true);
}
void BM_StepLookButtonsBusy(benchmark::State& state) {
    stepLook(state, "/buttons", true);
}
void BM_StepLookFormBusy(benchmark::State& state) {
    stepLook(state, "/form", true);
}
void BM_StepLookShopBusy(benchmark::State& state) {
    stepLook(state, "/shop", true);
}
void BM_LookPictureForm(benchmark::State& state) {
    lookPicture(state, "/form");
}
void BM_LookPictureShop(benchmark::State& state) {
    lookPicture(state, "/shop");
}
void BM_EngineReadArticle(benchmark::State& state) {
    engineRead(state, "/article");
}
void BM_EngineReadButtons(benchmark::State& state) {
    engineRead(state, "/buttons");
}
void BM_EngineReadForm(benchmark::State& state) {
    engineRead(state, "/form");
}
void BM_EngineReadShop(benchmark::State& state) {
    engineRead(state, "/shop");
}

// The floor under every reading: one small script evaluation's round trip on the same browser.
void BM_RoundTrip(benchmark::State& state) {
    PageBench& bench = pageBench();
    const std::string tab = bench.open("/shop");
    auto engine = bench.engine(tab);
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->pick("none", "none", {}));
    }
    engine->close();
    bench.close(tab);
}

BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_StepLookArticle)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StepLookButtons)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StepLookForm)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StepLookShop)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StepLookArticleBusy)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StepLookButtonsBusy)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StepLookFormBusy)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_StepLookShopBusy)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LookPictureForm)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LookPictureShop)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EngineReadArticle)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EngineReadButtons)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EngineReadForm)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EngineReadShop)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
