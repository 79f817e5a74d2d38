// Property: an answer gives at most six results, each at an address the web look-up may fetch, at a
// cost linear in its length.
// Web search answers: a search provider's JSON reply (Brave, Tavily, Exa), the Parallel search
// tool's text answer, and the results page of the HTML search. The first byte chooses the reader.
// Every result kept has an address the web look-up may fetch, and there are six at most.

#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "TovinDaemon/Web/ParallelMcp.h"
#include "TovinDaemon/Web/WebLookup.h"
#include "TovinDaemon/Web/WebSearch.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;

void searchCheck(const WebContext& web, const std::vector<WebLookup::Result>& results) {
    TOVIN_FUZZ_CHECK(results.size() <= 6);
    for (const WebLookup::Result& result : results) {
        TOVIN_FUZZ_CHECK(WebLookup::acceptableResultUrl(web, result.url));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const WebContext web;
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string_view rest = input.rest();
    switch (choice % 5) {
        case 0:
        case 1:
        case 2: {
            static constexpr WebSearchProvider kProviders[] = {
                WebSearchProvider::brave, WebSearchProvider::tavily, WebSearchProvider::exa};
            try {
                searchCheck(web, WebSearch::parse(web, kProviders[choice % 5], rest));
            } catch (const WebLookup::Failure&) {
            } catch (const DecodingError&) {
            }
            break;
        }
        case 3:
            // Read into results as a provider's are, then filtered the same way.
            searchCheck(web, WebSearch::results(web, ParallelMcp::items(rest)));
            break;
        case 4:
            searchCheck(web, WebLookup::parseResults(web, rest));
            fuzz::checkLinearTime(
                rest, [](const std::string& page) { (void)WebLookup::parseResults(web, page); });
            break;
    }
    return 0;
}
