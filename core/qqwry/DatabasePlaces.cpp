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

std::vector<std::string> DefaultDatabasePlaces()
{
    std::vector<std::string> Places = {std::string(DefaultDatabaseName)};
    for (const fs::path& Folder : {UserDataFolder(), InstalledDataFolder()})
        if (!Folder.empty())
            Places.push_back(Utf8FromPath(Folder / DataFolder / std::string(DefaultDatabaseName)));
    return Places;
}

std::string FindDefaultDatabase()
{
    for (const std::string& Place : DefaultDatabasePlaces()) {
        std::error_code Error;
        if (fs::is_regular_file(PathFromUtf8(Place), Error))
            return Place;
    }
    return {};
}

}  // namespace Tessarune
