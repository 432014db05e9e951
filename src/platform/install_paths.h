// Where an installed kro keeps its shipped system directory: beside the
// program as PREFIX/share/kro/system (PREFIX/bin/kro), so a staged or moved
// installation finds its own files.
#pragma once

#include <optional>
#include <string>

namespace kro {

// The installed system directory when it holds system.kro, else nullopt.
std::optional<std::string> installed_system_directory();

}  // namespace kro
