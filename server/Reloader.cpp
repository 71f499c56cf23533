#include "Reloader.h"

#include <ctime>

#include <sys/stat.h>

namespace Tessarune {

namespace {

std::string UtcNow()
{
    const std::time_t Now = std::time(nullptr);
    std::tm Utc{};
    gmtime_r(&Now, &Utc);
    char Text[32];
    std::strftime(Text, sizeof Text, "%Y-%m-%dT%H:%M:%SZ", &Utc);
    return Text;
}

TFileStamp StampOf(const std::string& AFile)
{
    struct stat Status {};
    if (stat(AFile.c_str(), &Status) != 0)
        return {};
    return {static_cast<std::uint64_t>(Status.st_dev), static_cast<std::uint64_t>(Status.st_ino),
            static_cast<std::int64_t>(Status.st_mtim.tv_sec) * 1'000'000'000 + Status.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(Status.st_size), S_ISREG(Status.st_mode)};
}

}  // namespace

TReloader::TReloader(std::vector<std::string> AFiles, std::string AMark) : FFiles(std::move(AFiles)), FMark(std::move(AMark))
{
    Reload();
}

TReloader::TReloader(std::shared_ptr<const TDatabaseSet> ASet)
{
    Swap(std::move(ASet));
}

void TReloader::Reload()
{
    const std::lock_guard Lock(FReloading);
    // Stamped before opening: a file replaced while it is read is read
    // again; one that fails is tried again once it changes again.
    FStamps = Stamps();
    Swap(TDatabaseSet::Open(FFiles, FMark));
}

void TReloader::Swap(std::shared_ptr<const TDatabaseSet> ASet)
{
    auto Served = std::make_shared<TServedSet>();
    Served->Loaded.assign(ASet->Members().size(), UtcNow());
    Served->Set = std::move(ASet);
    // Unique among all reloaders: a thread's cache of a set is known by it.
    static std::atomic<std::uint64_t> Generations{0};
    Served->Generation = ++Generations;
    const std::uint64_t Generation = Served->Generation;
    FCurrent.store(std::move(Served), std::memory_order_release);
    FGeneration.store(Generation, std::memory_order_release);
}

std::vector<TFileStamp> TReloader::Stamps() const
{
    std::vector<TFileStamp> Stamps;
    for (const std::string& File : FFiles)
        Stamps.push_back(StampOf(File));
    return Stamps;
}

bool TReloader::FilesChanged() const
{
    const std::lock_guard Lock(FReloading);
    const std::vector<TFileStamp> Now = Stamps();
    for (std::size_t I = 0; I < Now.size() && I < FStamps.size(); ++I)
        // A pipe is read once; a file gone for the moment (being replaced) waits for its successor.
        if (FStamps[I].Regular && Now[I].Regular && Now[I] != FStamps[I])
            return true;
    return false;
}

}  // namespace Tessarune
