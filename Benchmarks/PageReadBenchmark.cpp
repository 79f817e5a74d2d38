// One reading of a page (`FastBrowser::observe`) on a real headless Chromium, on pages generated
// here: a long article, a page of 2,400 buttons, a checkout form and a small shop, in a 1280×720
// viewport. Reports milliseconds per reading (the median of the repetitions, after a warm-up
// reading).
#include "TovinComputer/Browser/DevToolsConnection.h"
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinComputer/Browser/PipedBrowser.h"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "TovinPlatform/Text/Base64.h"

namespace {

using namespace std::chrono_literals;

// The browser, started once for the whole program and ended at exit.
class PageBenchBrowser {
  public:
    PageBenchBrowser() {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tovin-page-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        std::vector<std::string> arguments = {"--user-data-dir=" + folder_.string(),
                                              tovin::PipedBrowser::pipeFlag, "--no-first-run",
                                              "--no-default-browser-check", "--headless"};
        if (geteuid() == 0) {
            arguments.push_back("--no-sandbox");
        }
        arguments.push_back("about:blank");
        // The page engine reaches the browser as the app reaches the driver's: through the relay.
        browser_ = tovin::PipedBrowser::start("/usr/bin/chromium", std::move(arguments), folder_,
                                              std::chrono::seconds(30));
    }
    ~PageBenchBrowser() {
        browser_->signalGroup(SIGKILL);
        browser_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    nlohmann::json call(const std::string& method, const nlohmann::json& params,
                        const std::optional<std::string>& session = std::nullopt) {
        return nlohmann::json::parse(
            browser_->devTools()->call(method, params.dump(), session, 30s, {}));
    }

    // A new page showing `html`, in a 1280×720 viewport, with an engine attached.
    std::unique_ptr<tovin::FastBrowser> open(const std::string& html) {
        std::string url = "data:text/html;base64," + tovin::text::base64Encode(html);
        std::string target = call("Target.createTarget", {{"url", url}})["targetId"];
        std::string session =
            call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"];
        call("Emulation.setDeviceMetricsOverride",
             {{"width", 1280}, {"height", 720}, {"deviceScaleFactor", 1}, {"mobile", false}},
             session);
        for (int i = 0; i < 400; ++i) {
            auto state =
                call("Runtime.evaluate",
                     {{"expression", "document.readyState"}, {"returnByValue", true}}, session);
            if (state["result"].value("value", "") == "complete") {
                break;
            }
            std::this_thread::sleep_for(25ms);
        }
        return tovin::FastBrowser::attach(browser_->socket().string(), target, {});
    }

  private:
    std::filesystem::path folder_;
    std::unique_ptr<tovin::PipedBrowser> browser_;
};

PageBenchBrowser& pageBenchBrowser() {
    static PageBenchBrowser browser;
    return browser;
}

std::string pageBenchArticle() {
    // About 20,000 elements: sections of headings, paragraphs with links and emphasis, lists.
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
    return "<!doctype html><title>Checkout</title><body><form><h1>Checkout</h1>"
           "<label>Email <input type=email name=email></label>"
           "<label>Password <input type=password name=pw></label>"
           "<label>Name <input name=name></label><label>Address <input name=a1></label>"
           "<label>City <input name=city></label><label>Postcode <input name=zip></label>"
           "<label>Country <select name=country><option>France<option>Germany<option>Italy"
           "<option>Spain</select></label>"
           "<label><input type=checkbox name=news> Newsletter</label>"
           "<label><input type=radio name=ship checked> Standard</label>"
           "<label><input type=radio name=ship> Express</label>"
           "<textarea aria-label=Notes></textarea><button>Pay now</button></form></body>";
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

void readPage(benchmark::State& state, const std::string& html) {
    auto engine = pageBenchBrowser().open(html);
    benchmark::DoNotOptimize(engine->observe({}));  // warm-up
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->observe({}));
    }
    engine->close();
}

void BM_ReadArticle(benchmark::State& state) {
    readPage(state, pageBenchArticle());
}
void BM_ReadButtons(benchmark::State& state) {
    readPage(state, pageBenchButtons());
}
void BM_ReadCheckout(benchmark::State& state) {
    readPage(state, pageBenchCheckout());
}
void BM_ReadShop(benchmark::State& state) {
    readPage(state, pageBenchShop());
}

// The floor under every reading: one small script evaluation's round trip on the same browser.
void BM_RoundTrip(benchmark::State& state) {
    auto engine = pageBenchBrowser().open(pageBenchCheckout());
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine->pick("none", "none", {}));
    }
    engine->close();
}

BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ReadArticle)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ReadButtons)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ReadCheckout)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_ReadShop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
