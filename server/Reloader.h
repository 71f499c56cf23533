// The database set a server answers from, opened again when its files are
// replaced or when asked, and swapped in whole: a request holds the set it
// began with until it ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "set/DatabaseSet.h"

namespace Tessarune {

// A set as it was opened, with the time each file was opened (UTC,
// YYYY-MM-DDTHH:MM:SSZ).
struct TServedSet {
    std::shared_ptr<const TDatabaseSet> Set;
    std::vector<std::string> Loaded;
    std::uint64_t Generation = 0;  // grows with each set swapped in
};

// What identifies a file's contents well enough to notice its replacement.
struct TFileStamp {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    std::int64_t Modified = 0;  // nanoseconds
    std::uint64_t Size = 0;
    bool Regular = false;
    bool operator==(const TFileStamp&) const = default;
};

class TReloader {
public:
    // Opens AFiles as TDatabaseSet::Open does; raises as it does.
    TReloader(std::vector<std::string> AFiles, std::string AMark);
    // A set opened elsewhere, such as one built in memory.
    explicit TReloader(std::shared_ptr<const TDatabaseSet> ASet);

    // The set now; any thread may ask.
    std::shared_ptr<const TServedSet> Current() const { return FCurrent.load(std::memory_order_acquire); }
    // The generation of the set now, cheaper to ask than Current.
    std::uint64_t Generation() const { return FGeneration.load(std::memory_order_acquire); }

    // Opens the files again and swaps the new set in; raises as the
    // constructor does, the set in use kept.
    void Reload();
    // Swaps ASet in, as Reload does with the set it opened.
    void Swap(std::shared_ptr<const TDatabaseSet> ASet);
    // Whether a regular file of the set has been replaced or changed since
    // it was opened, or since opening it last failed.
    bool FilesChanged() const;

private:
    std::vector<TFileStamp> Stamps() const;

    std::vector<std::string> FFiles;
    std::string FMark;
    mutable std::mutex FReloading;  // guards FStamps
    std::vector<TFileStamp> FStamps;
    std::atomic<std::shared_ptr<const TServedSet>> FCurrent;
    std::atomic<std::uint64_t> FGeneration{0};
};

}  // namespace Tessarune
