#include "TovinComputer/Office/CSV.h"

#include "TovinPlatform/Text/Graphemes.h"

namespace tovin::CSV {

std::string write(const std::vector<std::vector<std::string>>& rows, std::string_view separator) {
    std::size_t estimate = 1;
    for (const auto& row : rows) {
        for (const auto& field : row) {
            estimate += field.size() + separator.size() + 2;
        }
        ++estimate;
    }
    std::string out;
    out.reserve(estimate);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (r > 0) {
            out += '\n';
        }
        for (std::size_t f = 0; f < rows[r].size(); ++f) {
            if (f > 0) {
                out += separator;
            }
            const std::string& field = rows[r][f];
            const bool quoted =
                (!separator.empty() && field.find(separator) != std::string::npos) ||
                field.find_first_of("\"\n\r") != std::string::npos;
            if (!quoted) {
                out += field;
                continue;
            }
            out += '"';
            for (char c : field) {
                if (c == '"') {
                    out += '"';
                }
                out += c;
            }
            out += '"';
        }
    }
    out += '\n';
    return out;
}

std::vector<std::vector<std::string>> read(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool inQuotes = false;
    bool quoteInQuotes = false;  // inside quotes, a double quote was just seen
    const auto endField = [&] {
        row.push_back(std::move(field));
        field.clear();
    };
    const std::vector<std::size_t> boundaries = text::characterBoundaries(text);
    const auto readCharacter = [&](std::string_view character) {
        if (quoteInQuotes) {
            quoteInQuotes = false;
            if (character == "\"") {
                field += '"';
                return;
            }
            inQuotes = false;  // and this character is read outside quotes
        } else if (inQuotes) {
            if (character == "\"") {
                quoteInQuotes = true;
            } else {
                field += character;
            }
            return;
        }
        if (character == "\"") {
            inQuotes = true;
        } else if (character == ",") {
            endField();
        } else if (character == "\n" || character == "\r\n") {
            endField();
            rows.push_back(std::move(row));
            row.clear();
        } else if (character != "\r") {
            field += character;
        }
    };
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        readCharacter(text.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
    }
    if (!field.empty() || !row.empty()) {
        endField();
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tovin::CSV
