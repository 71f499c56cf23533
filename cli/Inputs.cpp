#include "Inputs.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "base/Stream.h"

namespace Tessarune {

namespace {

[[noreturn]] void CannotOpen(const std::string& AFile, const char* AReason)
{
    throw EFOpenError("Cannot open file \"" + ExpandFileName(AFile) + "\". " + AReason);
}

}  // namespace

std::shared_ptr<const TDatabaseSet> OpenDatabase(const TDatabaseOptions& ADatabase, TReading AReading)
{
    return TDatabaseSet::Open(ADatabase.Files, ADatabase.Mark, AReading);
}

std::vector<std::string> DatabaseFiles(const TDatabaseOptions& ADatabase)
{
    return ADatabase.Files.empty() ? std::vector<std::string>{std::string(DefaultDatabaseName)} : ADatabase.Files;
}

void ForEachDatabaseFile(const TDatabaseOptions& ADatabase,
                         const std::function<void(const std::string&, TQQWry&)>& AQQWry,
                         const std::function<void(const std::string&, const TMmdbDatabase&)>& AMmdb)
{
    for (const std::string& File : DatabaseFiles(ADatabase)) {
        const TSetMember Member = TSetMember::Open(File, ADatabase.Mark);
        if (Member.Mmdb) {
            AMmdb(File, *Member.Mmdb);
            continue;
        }
        TQQWry Reader(Member.QQWry);
        AQQWry(File, Reader);
    }
}

void ForEachInputFile(const std::vector<std::string>& AFiles, const std::function<void(std::FILE*)>& AHandle)
{
    if (AFiles.empty()) {
        AHandle(stdin);
        return;
    }
    for (const std::string& File : AFiles) {
        if (File == StandardInput) {
            AHandle(stdin);
            continue;
        }
        std::error_code Error;
        if (std::filesystem::is_directory(PathFromUtf8(File), Error))
            CannotOpen(File, std::strerror(EISDIR));
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> Input(
            std::fopen(PathFromUtf8(File).c_str(), "rb"), &std::fclose);
        if (!Input)
            CannotOpen(File, std::strerror(errno));
        AHandle(Input.get());
    }
}

unsigned BatchThreads(const TBatchOptions& AOptions)
{
    return AOptions.LineBuffered ? 1 : AOptions.Threads;
}

}  // namespace Tessarune
