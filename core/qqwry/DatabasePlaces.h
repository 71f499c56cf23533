// Where a database is looked for when none is named.
#pragma once

#include <string>
#include <vector>

namespace Tessarune {

// The environment variable that names the database when a program is not told.
inline constexpr char DatabaseVariable[] = "TESSARUNE_DB";

// In order: QQWry.dat in the current directory; in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share, then tessarune/); the sample
// installed with the program (share/tessarune/ beside the bin/ that holds
// the running program), where the system tells where that is. UTF-8 paths,
// the first relative to the current directory.
std::vector<std::string> DefaultDatabasePlaces();

// The first of DefaultDatabasePlaces that holds a file; empty when none does.
std::string FindDefaultDatabase();

}  // namespace Tessarune
