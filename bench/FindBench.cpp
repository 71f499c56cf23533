// Lookups one at a time, nanoseconds each: TQQWry::Find, the lookup without
// a cursor on one thread and on two, the C library's, and, as the
// yardstick, libmaxminddb's on the same data's MMDB edition.
//
// The database is the file named by the environment variable
// TESSARUNE_BENCH_DB, else the sample database of the build tree; the MMDB
// file is named by TESSARUNE_BENCH_MMDB (its cases are skipped without it).
// Addresses come from a fixed seed, so every run asks the same questions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <maxminddb.h>

#include "qqwry/QQWry.h"
#include "tessarune.h"

namespace Tessarune {

namespace {

constexpr std::uint32_t AddressSeed = 20240601;
// Enough addresses that the lookups spread over the whole index, few enough
// that their texts stay in the processor's caches.
constexpr std::size_t AddressCount = 1 << 16;

std::string DatabasePath()
{
    if (const char* Path = std::getenv("TESSARUNE_BENCH_DB"); Path && *Path)
        return Path;
    return TESSARUNE_SAMPLE_DB;
}

// The database, opened once for all cases; null, with the reason in
// DatabaseError(), when it cannot be opened.
std::string& DatabaseError()
{
    static std::string Error;
    return Error;
}

TQQWry* Database()
{
    static std::unique_ptr<TQQWryFile> Reader = [] {
        try {
            return std::make_unique<TQQWryFile>(DatabasePath());
        } catch (const std::exception& Error) {
            DatabaseError() = Error.what();
            return std::unique_ptr<TQQWryFile>();
        }
    }();
    return Reader.get();
}

std::string DottedText(std::uint32_t AIP)
{
    return std::to_string(AIP >> 24) + '.' + std::to_string((AIP >> 16) & 0xFFu) + '.' +
           std::to_string((AIP >> 8) & 0xFFu) + '.' + std::to_string(AIP & 0xFFu);
}

// Dotted texts of addresses drawn uniformly from the whole IPv4 space.
const std::vector<std::string>& RandomAddresses()
{
    static const std::vector<std::string> Addresses = [] {
        std::mt19937 Random(AddressSeed);
        std::vector<std::string> Result;
        Result.reserve(AddressCount);
        for (std::size_t I = 0; I < AddressCount; ++I)
            Result.push_back(DottedText(static_cast<std::uint32_t>(Random())));
        return Result;
    }();
    return Addresses;
}

// Of the random addresses, those the database holds.
const std::vector<std::string>& KnownAddresses(TQQWry& AReader)
{
    static const std::vector<std::string> Addresses = [&AReader] {
        std::vector<std::string> Result;
        std::string Location;
        for (const std::string& Address : RandomAddresses())
            if (AReader.Find(Address, Location))
                Result.push_back(Address);
        return Result;
    }();
    return Addresses;
}

TQQWry* OpenOrSkip(benchmark::State& AState)
{
    TQQWry* Reader = Database();
    if (!Reader)
        AState.SkipWithError(("cannot open the database: " + DatabaseError()).c_str());
    return Reader;
}

// Looks up the texts of AAddresses in turn, starting over at the end.
void FindCycling(benchmark::State& AState, TQQWry& AReader,
                 const std::vector<std::string>& AAddresses)
{
    if (AAddresses.empty()) {
        AState.SkipWithError("no addresses to look up");
        return;
    }
    std::string Location;
    std::size_t Next = 0;
    std::int64_t Found = 0;
    for (auto _ : AState) {
        const bool Hit = AReader.Find(AAddresses[Next], Location);
        benchmark::DoNotOptimize(Hit);
        benchmark::DoNotOptimize(Location.data());
        Found += Hit;
        if (++Next == AAddresses.size())
            Next = 0;
    }
    AState.SetItemsProcessed(AState.iterations());
    AState.counters["found"] = benchmark::Counter(
        static_cast<double>(Found) / static_cast<double>(std::max<std::int64_t>(AState.iterations(), 1)));
}

// Addresses from the whole space, found or not, as a batch of log lines gives.
void BM_FindRandom(benchmark::State& AState)
{
    if (TQQWry* Reader = OpenOrSkip(AState))
        FindCycling(AState, *Reader, RandomAddresses());
}
BENCHMARK(BM_FindRandom);

// Only addresses inside a range: each lookup also reads the location texts.
void BM_FindRandomKnown(benchmark::State& AState)
{
    if (TQQWry* Reader = OpenOrSkip(AState))
        FindCycling(AState, *Reader, KnownAddresses(*Reader));
}
BENCHMARK(BM_FindRandomKnown);

// The same address again and again: every byte it touches is in the cache.
void BM_FindSameAddress(benchmark::State& AState)
{
    if (TQQWry* Reader = OpenOrSkip(AState))
        FindCycling(AState, *Reader, {"8.8.8.8"});
}
BENCHMARK(BM_FindSameAddress);

// A text that is no address: the cost of turning it away.
void BM_FindNotAnAddress(benchmark::State& AState)
{
    if (TQQWry* Reader = OpenOrSkip(AState))
        FindCycling(AState, *Reader, {"not an address"});
}
BENCHMARK(BM_FindNotAnAddress);

// The lookup without a cursor, as each thread of tessarune-cli lookup does it.
void BM_LookupRandom(benchmark::State& AState)
{
    TQQWry* Reader = OpenOrSkip(AState);
    if (!Reader)
        return;
    const TQQWryDatabase& Shared = *Reader->Database();
    const std::vector<std::string>& Addresses = RandomAddresses();
    TQQWryLocation Location;
    std::size_t Next = AState.thread_index() * 7919 % Addresses.size();
    for (auto _ : AState) {
        benchmark::DoNotOptimize(Shared.Lookup(Addresses[Next], Location));
        benchmark::DoNotOptimize(Location.Location().data());
        if (++Next == Addresses.size())
            Next = 0;
    }
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_LookupRandom)->Threads(1)->Threads(2)->UseRealTime();

// The C library's lookup, texts copied into the caller's buffer.
void BM_CLibraryLookupRandom(benchmark::State& AState)
{
    tessarune_db* Db = nullptr;
    if (tessarune_open(DatabasePath().c_str(), nullptr, &Db, nullptr) != TESSARUNE_OK) {
        AState.SkipWithError("cannot open the database");
        return;
    }
    const std::vector<std::string>& Addresses = RandomAddresses();
    char Texts[TESSARUNE_TEXTS_SIZE];
    tessarune_location Where;
    std::size_t Next = 0;
    for (auto _ : AState) {
        benchmark::DoNotOptimize(tessarune_lookup(Db, Addresses[Next].c_str(), &Where, Texts, sizeof Texts));
        if (++Next == Addresses.size())
            Next = 0;
    }
    AState.SetItemsProcessed(AState.iterations());
    tessarune_close(Db);
}
BENCHMARK(BM_CLibraryLookupRandom);

// The yardstick: libmaxminddb looks up the same texts and reads the country
// code, as its own programs do.
void BM_MmdbLookupRandom(benchmark::State& AState)
{
    const char* Path = std::getenv("TESSARUNE_BENCH_MMDB");
    MMDB_s Mmdb;
    if (!Path || !*Path || MMDB_open(Path, MMDB_MODE_MMAP, &Mmdb) != MMDB_SUCCESS) {
        AState.SkipWithError("no MMDB file (TESSARUNE_BENCH_MMDB)");
        return;
    }
    const std::vector<std::string>& Addresses = RandomAddresses();
    std::size_t Next = 0;
    for (auto _ : AState) {
        int AddressError = 0;
        int DatabaseError = 0;
        MMDB_lookup_result_s Result = MMDB_lookup_string(&Mmdb, Addresses[Next].c_str(), &AddressError, &DatabaseError);
        MMDB_entry_data_s Data;
        if (Result.found_entry)
            MMDB_get_value(&Result.entry, &Data, "country_code", nullptr);
        benchmark::DoNotOptimize(Data);
        if (++Next == Addresses.size())
            Next = 0;
    }
    AState.SetItemsProcessed(AState.iterations());
    MMDB_close(&Mmdb);
}
BENCHMARK(BM_MmdbLookupRandom);

// Reading the address text alone, without the search: Find's share spent
// before it touches the database.
void BM_StrToIP(benchmark::State& AState)
{
    const std::vector<std::string>& Addresses = RandomAddresses();
    std::size_t Next = 0;
    for (auto _ : AState) {
        std::uint32_t Value = 0;
        const bool Valid = TQQWry::StrToIP(Addresses[Next], Value);
        benchmark::DoNotOptimize(Valid);
        benchmark::DoNotOptimize(Value);
        if (++Next == Addresses.size())
            Next = 0;
    }
    AState.SetItemsProcessed(AState.iterations());
}
BENCHMARK(BM_StrToIP);

// Names the database in the header of the report.
[[maybe_unused]] const bool ContextAdded = [] {
    benchmark::AddCustomContext("database", DatabasePath());
    return true;
}();

}  // namespace

}  // namespace Tessarune
