#include "qqwry/DatabasePlaces.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/Stream.h"
#include "qqwry/QQWryDatabase.h"

namespace Tessarune {

namespace fs = std::filesystem;

namespace {

constexpr char DataFolder[] = "tessarune";

// The user's data folder, as the XDG base directories name it.
fs::path UserDataFolder()
{
    if (const char* Data = std::getenv("XDG_DATA_HOME"); Data && fs::path(Data).is_absolute())
        return Data;
    if (const char* Home = std::getenv("HOME"); Home && *Home)
        return fs::path(Home) / ".local" / "share";
    return {};
}

// share/ beside the bin/ of the running program.
fs::path InstalledDataFolder()
{
#ifdef __linux__
    std::error_code Error;
    const fs::path Program = fs::read_symlink("/proc/self/exe", Error);
    if (!Error)
        return (Program.parent_path() / ".." / "share").lexically_normal();
#endif
    return {};
}

}  // namespace

std::vector<std::string> DefaultDatabasePlaces(std::string_view AName)
{
    std::vector<std::string> Places = {std::string(AName)};
    for (const fs::path& Folder : {UserDataFolder(), InstalledDataFolder()})
        if (!Folder.empty())
            Places.push_back(Utf8FromPath(Folder / DataFolder / std::string(AName)));
    return Places;
}

std::string FindDefaultDatabase(std::string_view AName)
{
    for (const std::string& Place : DefaultDatabasePlaces(AName)) {
        std::error_code Error;
        if (fs::is_regular_file(PathFromUtf8(Place), Error))
            return Place;
    }
    return {};
}

std::vector<std::string> FindDefaultDatabases()
{
    std::vector<std::string> Found;
    for (const std::string_view Name : {DefaultDatabaseName, SampleMmdbName})
        if (std::string File = FindDefaultDatabase(Name); !File.empty())
            Found.push_back(std::move(File));
    return Found;
}

}  // namespace Tessarune
