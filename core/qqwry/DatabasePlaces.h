// Where a database is looked for when none is named.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Tessarune {

// The environment variable that names the database when a program is not told.
inline constexpr char DatabaseVariable[] = "TESSARUNE_DB";

// The sample MMDB file, answering IPv6, that is looked for beside QQWry.dat.
inline constexpr std::string_view SampleMmdbName = "Tessarune.mmdb";

// In order: AName (by default QQWry.dat) in the current directory; in the user's data folder
// ($XDG_DATA_HOME, else ~/.local/share, then tessarune/); the sample
// installed with the program (share/tessarune/ beside the bin/ that holds
// the running program), where the system tells where that is. UTF-8 paths,
// the first relative to the current directory.
std::vector<std::string> DefaultDatabasePlaces(std::string_view AName = "QQWry.dat");

// The first of DefaultDatabasePlaces that holds a file; empty when none does.
std::string FindDefaultDatabase(std::string_view AName = "QQWry.dat");

// The set a program opens when it is named none: the first QQWry.dat of
// the default places, and the first Tessarune.mmdb; empty when neither is
// found.
std::vector<std::string> FindDefaultDatabases();

}  // namespace Tessarune
