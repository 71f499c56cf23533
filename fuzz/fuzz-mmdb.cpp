// Arbitrary bytes opened as an MMDB file, looked up, dumped and verified as
// the commands do.
//
// Input: 1 byte N, N addresses of 16 bytes each (the first 4 of each also
// looked up as IPv4), then the file. Too short an input takes what is there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "batch/Locator.h"
#include "mmdb/MmdbDatabase.h"

using namespace Tessarune;

namespace {

// Networks walked of one file at most: a tree of random bytes may lead to
// more than any input's time allows.
constexpr std::size_t MostNetworks = 4096;

struct EEnough {};

void Walk(const TMmdbDatabase& ADatabase)
{
    std::size_t Networks = 0;
    std::set<std::uint32_t> Records;
    try {
        ADatabase.ForEachNetwork([&](const TMmdbNetwork& ANetwork, std::uint32_t ARecord) {
            FUZZ_CHECK(ANetwork.IPv4 ? ANetwork.StartIP <= ANetwork.EndIP : ANetwork.Start <= ANetwork.End);
            if (Records.insert(ARecord).second) {
                (void)ADatabase.RecordJson(ARecord);
                (void)ADatabase.RecordTexts(ARecord);
            }
            if (++Networks == MostNetworks)
                throw EEnough();
        });
    } catch (const EMmdb&) {
    } catch (const EEnough&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    if (ASize == 0)
        return 0;
    const std::size_t Count = AData[0];
    const std::size_t AddressBytes = std::min(ASize - 1, Count * 16);
    const std::string_view Addresses(reinterpret_cast<const char*>(AData + 1), AddressBytes);
    TMemoryStream Stream(std::string(reinterpret_cast<const char*>(AData + 1 + AddressBytes), ASize - 1 - AddressBytes));
    if (!TMmdbDatabase::Holds(Stream))
        return 0;
    std::shared_ptr<const TMmdbDatabase> Database;
    try {
        Database = std::make_shared<const TMmdbDatabase>(Stream);
    } catch (const EMmdb&) {
        return 0;
    }
    const TDatabaseSet Set({{"fuzz.mmdb", nullptr, Database}});
    TLocator Locator(Set);
    for (std::size_t At = 0; At + 16 <= Addresses.size(); At += 16) {
        TIPv6Address Address;
        std::memcpy(Address.Bytes.data(), Addresses.data() + At, 16);
        const TLocation& Found = Locator.Find(Address, true);
        FUZZ_CHECK(Found.Found || !Found.Reason.empty());
        std::uint32_t IPv4 = 0;
        std::memcpy(&IPv4, Address.Bytes.data(), 4);
        (void)Locator.Find(IPv4, true);
    }
    Walk(*Database);
    return 0;
}
