// Property: rows written with commas read back unchanged, and any bytes read as rows cost their
// length once.
// Delimited text: any bytes read as rows, and rows written with commas read back unchanged. The
// rows are built from pieces that a comma, a quote or a line end next to them cannot join into
// one character (a combining mark after a comma makes it no separator, by design).

#include <array>

#include "FuzzSupport.h"
#include "TovinComputer/Office/CSV.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    using Rows = std::vector<std::vector<std::string>>;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)CSV::read(bytes);
    fuzz::checkLinearTime(bytes, [](const std::string& text) { (void)CSV::read(text); });

    static constexpr std::array<std::string_view, 14> pieces{
        "a", "Z", " ", ",", "\"", "\n", "\r", "\r\n", "\t", "é", "日", "\U0001F600", "x,y", ";"};
    // Each byte adds a piece to the current field, starts a new field or starts a new row.
    Rows rows{{""}};
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (byte == 0xFF) {
            rows.push_back({""});
        } else if (byte == 0xFE) {
            rows.back().emplace_back();
        } else {
            rows.back().back() += pieces[byte % pieces.size()];
        }
    }
    const std::string written = CSV::write(rows, ",");
    TOVIN_FUZZ_CHECK(CSV::read(written) == rows);
    (void)CSV::write(rows, "\t");
    return 0;
}
