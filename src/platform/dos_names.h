// DOS 8.3 file names: which host names count as one, their upper-case form,
// and the matching of DOS wildcards in the 11-character directory-entry form
// (8 name characters, 3 extension characters, blank-padded).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kro::dos_names {

// ASCII letters to upper case; every other byte as it is.
std::string upper(std::string_view s);

// A name DOS could hold: 1-8 name characters, optionally a dot and 1-3
// extension characters, each a letter, a digit or one of !#$%&'()-@^_`{}~.
// Other host names (long names, several dots, spaces, non-ASCII bytes) are
// invisible to the program.
bool is_valid_83(std::string_view name);

using EntryForm = std::array<char, 11>;

// The blank-padded directory-entry form of a name or pattern, the way DOS
// parses one: the name part stops at the first dot and is cut at 8
// characters, the extension at 3; '*' fills the rest of its part with '?' and
// ends that part.
EntryForm entry_form(std::string_view upper_name);

// '?' matches any character, including the padding blank, so "NAME.*" matches
// "NAME" and "A?" matches "A".
bool entry_matches(const EntryForm& pattern, const EntryForm& name);

}  // namespace kro::dos_names
