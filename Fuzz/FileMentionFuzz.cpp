// Property: the term read is the end of the text, scores stay within 0 to 3, and no more files are
// offered than the limit.
// The "@" mention typed in the request field: the term read from the end of the text, and the
// files offered for it from a list of paths (what a file search would find, names and all).

#include <algorithm>
#include <vector>

#include "FuzzSupport.h"
#include "TovinUI/Input/FileMention.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    fuzz::Input input(data, size);
    const std::string_view typed = input.text();
    // The term, when there is one, is the text's own end, right after an "@".
    const std::optional<std::string> term = FileMention::term(typed);
    if (term) {
        TOVIN_FUZZ_CHECK(typed.size() > term->size() && typed.ends_with(*term) &&
                         typed[typed.size() - term->size() - 1] == '@');
    }

    std::vector<FileMention::Candidate> candidates;
    for (std::uint8_t age = 0; !input.empty(); ++age) {
        candidates.push_back({"/" + std::string(input.text()), Date(static_cast<double>(age % 7))});
    }
    const std::string_view search = term ? std::string_view(*term) : typed;
    for (const FileMention::Candidate& candidate : candidates) {
        const int score = FileMention::score(candidate.path, search);
        TOVIN_FUZZ_CHECK(score >= 0 && score <= 3);
        TOVIN_FUZZ_CHECK(FileMention::score(candidate.path, "") == 0);
    }
    const std::vector<Url> offered = FileMention::rank(candidates, search);
    TOVIN_FUZZ_CHECK(offered.size() <= std::min(FileMention::limit, candidates.size()));
    return 0;
}
