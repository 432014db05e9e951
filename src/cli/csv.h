// CSV as RFC 4180 has it, for the look-up files' import and export.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kro {

// Cells quoted where needed, the row ended with CR LF.
std::string csv_row(const std::vector<std::string>& cells);

// Records: quoted cells may hold commas, quotes ("") and line ends; rows end
// with CR LF or LF; a leading UTF-8 byte-order mark is skipped. lines gets
// the line each row starts on. false on a quote left open.
bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& rows,
               std::vector<int>& lines);

}  // namespace kro
