// The C interface over the reader core: a handle holds one database, or a
// set of them, shared by every thread that looks up in it; no C++ exception
// leaves a function.
#include "tessarune.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "address/AddressText.h"
#include "address/IPv6Text.h"
#include "base/Stream.h"
#include "batch/Locator.h"
#include "mmdb/MmdbDatabase.h"
#include "qqwry/QQWryDatabase.h"
#include "set/DatabaseSet.h"
#include "text/LocationText.h"

struct tessarune_db {
    std::shared_ptr<const Tessarune::TDatabaseSet> Set;
    // The set's one database when it is a QQWry file alone, looked up
    // directly as in 2.0; else nullptr.
    const Tessarune::TQQWryDatabase* OnlyQQWry = nullptr;
    std::string Publisher;
    std::string Edition;
    // The networks of a first file that is MMDB, counted when first asked.
    mutable std::once_flag NetworksCounted;
    mutable std::uint32_t Networks = 0;
};

namespace {

using namespace Tessarune;

// The layout of 2.0's tessarune_location: 2.1 took its new fields out of
// the room at the end, and a program built against 2.0 must find every
// field where it was.
struct TLocation20 {
    int found;
    std::uint32_t start_ip;
    std::uint32_t end_ip;
    char start[16];
    char end[16];
    const char* location;
    const char* country;
    const char* local;
    std::size_t needed;
    std::uint64_t reserved[32];
};
static_assert(sizeof(tessarune_location) == sizeof(TLocation20));
static_assert(alignof(tessarune_location) == alignof(TLocation20));
#define TESSARUNE_SAME_PLACE(AField) \
    static_assert(offsetof(tessarune_location, AField) == offsetof(TLocation20, AField), #AField " moved")
TESSARUNE_SAME_PLACE(found);
TESSARUNE_SAME_PLACE(start_ip);
TESSARUNE_SAME_PLACE(end_ip);
TESSARUNE_SAME_PLACE(start);
TESSARUNE_SAME_PLACE(end);
TESSARUNE_SAME_PLACE(location);
TESSARUNE_SAME_PLACE(country);
TESSARUNE_SAME_PLACE(local);
TESSARUNE_SAME_PLACE(needed);
#undef TESSARUNE_SAME_PLACE
static_assert(offsetof(tessarune_location, family) >= offsetof(TLocation20, needed) + sizeof(std::size_t));
static_assert(sizeof(tessarune_location::start_text) > LongestIPv6);

char* CopyMessage(const char* AText)
{
    const std::size_t Size = std::strlen(AText) + 1;
    char* Copy = static_cast<char*>(std::malloc(Size));
    if (Copy)
        std::memcpy(Copy, AText, Size);
    return Copy;
}

tessarune_status Fail(tessarune_status AStatus, const char* AMessage, char** AOutMessage)
{
    if (AOutMessage)
        *AOutMessage = CopyMessage(AMessage);
    return AStatus;
}

tessarune_status Fail(tessarune_status AStatus, const std::string& AMessage, char** AOutMessage)
{
    return Fail(AStatus, AMessage.c_str(), AOutMessage);
}

// What a lookup found, from a file of either kind.
struct TAnswer {
    bool Found = false;
    bool IPv4 = true;
    std::uint32_t StartIP = 0;  // an IPv4 range's
    std::uint32_t EndIP = 0;
    TIPv6Address Start;  // an IPv6 range's
    TIPv6Address End;
    std::string_view Location;
    std::string_view Country;
    std::string_view Local;
};

TAnswer AnswerOf(const TQQWryLocation& ALocation)
{
    TAnswer Answer;
    if (!ALocation.Found())
        return Answer;
    Answer.Found = true;
    Answer.StartIP = ALocation.StartIP();
    Answer.EndIP = ALocation.EndIP();
    Answer.Location = ALocation.Location();
    Answer.Country = ALocation.Country();
    Answer.Local = ALocation.Local();
    return Answer;
}

TAnswer AnswerOf(const TMmdbLocation& ALocation)
{
    TAnswer Answer;
    if (!ALocation.Found())
        return Answer;
    const TMmdbNetwork& Network = ALocation.Network();
    Answer.Found = true;
    Answer.IPv4 = Network.IPv4;
    Answer.StartIP = Network.StartIP;
    Answer.EndIP = Network.EndIP;
    Answer.Start = Network.Start;
    Answer.End = Network.End;
    Answer.Location = ALocation.Location();
    Answer.Country = ALocation.Country();
    Answer.Local = ALocation.Local();
    return Answer;
}

// One lookup in a set, through the set's own rule: the answers of its
// files, which the texts of the answer point into. Unlike TLocator it keeps
// the range's addresses as numbers and the record's texts untrimmed.
class TSetLookup {
public:
    explicit TSetLookup(const TDatabaseSet& ASet) : FSet(ASet) {}

    TAnswer Find(std::uint32_t AAddress) { return AnswerFrom(FSet.Lookup(AAddress, FQQWry, FMmdb)); }
    TAnswer Find(const TIPv6Address& AAddress) { return AnswerFrom(FSet.Lookup(AAddress, FQQWry, FMmdb)); }

    // False for a text that is no address to the set.
    bool Find(std::string_view AText, TAnswer& AAnswer)
    {
        std::uint32_t IPv4 = 0;
        TIPv6Address IPv6;
        switch (FSet.ReadAddress(AText, IPv4, IPv6)) {
        case TDatabaseSet::TAddressKind::IPv4:
            AAnswer = Find(IPv4);
            return true;
        case TDatabaseSet::TAddressKind::IPv6:
            AAnswer = Find(IPv6);
            return true;
        default:
            AAnswer = {};
            return false;
        }
    }

private:
    TAnswer AnswerFrom(const TSetMember* AMember) const
    {
        if (!AMember)
            return {};
        return AMember->QQWry ? AnswerOf(FQQWry) : AnswerOf(FMmdb);
    }

    const TDatabaseSet& FSet;
    TQQWryLocation FQQWry;
    TMmdbLocation FMmdb;
};

// AAnswer and its texts, written to ABuffer one after the other. Not found,
// the texts are empty and need no room.
tessarune_status WriteAnswer(const TAnswer& AAnswer, tessarune_location& AResult, char* ABuffer, std::size_t ASize)
{
    std::fill(std::begin(AResult.reserved), std::end(AResult.reserved), 0);
    AResult.found = AAnswer.Found ? 1 : 0;
    AResult.family = !AAnswer.Found ? 0 : AAnswer.IPv4 ? 4 : 6;
    const bool IPv4 = AAnswer.Found && AAnswer.IPv4;
    AResult.start_ip = IPv4 ? AAnswer.StartIP : 0;
    AResult.end_ip = IPv4 ? AAnswer.EndIP : 0;
    AResult.start[0] = AResult.end[0] = AResult.start_text[0] = AResult.end_text[0] = '\0';
    std::memset(AResult.start_ipv6, 0, sizeof AResult.start_ipv6);
    std::memset(AResult.end_ipv6, 0, sizeof AResult.end_ipv6);
    AResult.location = AResult.country = AResult.local = "";
    AResult.needed = 0;
    if (!AAnswer.Found)
        return TESSARUNE_OK;
    if (IPv4) {
        AResult.start[WritePlainIP(AResult.start_ip, AResult.start)] = '\0';
        AResult.end[WritePlainIP(AResult.end_ip, AResult.end)] = '\0';
        std::memcpy(AResult.start_text, AResult.start, sizeof AResult.start);
        std::memcpy(AResult.end_text, AResult.end, sizeof AResult.end);
        std::memcpy(AResult.start_ipv6, MapIPv4(AAnswer.StartIP).Bytes.data(), 16);
        std::memcpy(AResult.end_ipv6, MapIPv4(AAnswer.EndIP).Bytes.data(), 16);
    } else {
        AResult.start_text[WriteIPv6(AAnswer.Start, AResult.start_text)] = '\0';
        AResult.end_text[WriteIPv6(AAnswer.End, AResult.end_text)] = '\0';
        std::memcpy(AResult.start_ipv6, AAnswer.Start.Bytes.data(), 16);
        std::memcpy(AResult.end_ipv6, AAnswer.End.Bytes.data(), 16);
    }
    const std::string_view Texts[] = {AAnswer.Location, AAnswer.Country, AAnswer.Local};
    AResult.needed = Texts[0].size() + Texts[1].size() + Texts[2].size() + 3;
    if (AResult.needed > ASize)
        return TESSARUNE_BUFFER_TOO_SMALL;
    const char** Targets[] = {&AResult.location, &AResult.country, &AResult.local};
    for (int I = 0; I < 3; ++I) {
        if (!Texts[I].empty())  // an empty view may point nowhere
            std::memcpy(ABuffer, Texts[I].data(), Texts[I].size());
        ABuffer[Texts[I].size()] = '\0';
        *Targets[I] = ABuffer;
        ABuffer += Texts[I].size() + 1;
    }
    return TESSARUNE_OK;
}

// Checks the arguments of a lookup, runs ALookup and keeps exceptions in.
template <typename TLookup>
tessarune_status Guarded(const tessarune_db* ADb, tessarune_location* AResult, char* ABuffer, std::size_t ASize,
                         TLookup&& ALookup)
{
    if (!ADb || !AResult || (!ABuffer && ASize > 0))
        return TESSARUNE_INVALID_ARGUMENT;
    try {
        return ALookup();
    } catch (const std::bad_alloc&) {
        return TESSARUNE_OUT_OF_MEMORY;
    } catch (...) {
        return TESSARUNE_INTERNAL_ERROR;
    }
}

tessarune_status LookupText(const tessarune_db& ADb, std::string_view AText, tessarune_location& AResult,
                            char* ABuffer, std::size_t ASize)
{
    if (ADb.OnlyQQWry) {
        TQQWryLocation Location;
        const bool Found = ADb.OnlyQQWry->Lookup(AText, Location);
        const tessarune_status Status = WriteAnswer(AnswerOf(Location), AResult, ABuffer, ASize);
        // Read again only when nothing was found, which a lookup in no range costs too.
        std::uint32_t Value = 0;
        return !Found && !StrToIP(AText, Value) ? TESSARUNE_INVALID_ADDRESS : Status;
    }
    TSetLookup Lookup(*ADb.Set);
    TAnswer Answer;
    const bool IsAddress = Lookup.Find(AText, Answer);
    const tessarune_status Status = WriteAnswer(Answer, AResult, ABuffer, ASize);
    return IsAddress ? Status : TESSARUNE_INVALID_ADDRESS;
}

// Opens AFiles as a set. With ANameFile, a QQWry file's unusable header is
// told with the file's name, as a set's failures are; without, as 2.0 told it.
tessarune_status OpenSet(const std::vector<std::string>& AFiles, const char* AMark, bool ANameFile,
                         tessarune_db** ADb, char** AMessage)
{
    try {
        const std::string_view Mark = AMark ? std::string_view(AMark) : PublisherMark;
        std::vector<TSetMember> Members;
        for (const std::string& File : AFiles)
            Members.push_back(TSetMember::Open(File, Mark));
        auto Handle = std::make_unique<tessarune_db>();
        Handle->Set = std::make_shared<const TDatabaseSet>(std::move(Members));
        Handle->OnlyQQWry = Handle->Set->OnlyQQWry();
        Handle->Publisher = Handle->Set->Members().front().Publisher();
        Handle->Edition = Handle->Set->Members().front().Edition();
        *ADb = Handle.release();
        return TESSARUNE_OK;
    } catch (const EFOpenError& Error) {
        return Fail(TESSARUNE_OPEN_ERROR, Error.what(), AMessage);
    } catch (const EQQWry& Error) {
        return ANameFile ? Fail(TESSARUNE_HEADER_ERROR, Error.Describe(Error.File()), AMessage)
                         : Fail(TESSARUNE_HEADER_ERROR, Error.what(), AMessage);
    } catch (const EQQWryMark& Error) {
        return Fail(TESSARUNE_MARK_ERROR, Error.what(), AMessage);
    } catch (const EMmdb& Error) {
        return Fail(TESSARUNE_MMDB_ERROR, Error.Describe(Error.File()), AMessage);
    } catch (const std::bad_alloc&) {
        return Fail(TESSARUNE_OUT_OF_MEMORY, "Out of memory", AMessage);
    } catch (const std::exception& Error) {
        return Fail(TESSARUNE_INTERNAL_ERROR, Error.what(), AMessage);
    } catch (...) {
        return Fail(TESSARUNE_INTERNAL_ERROR, "Internal error", AMessage);
    }
}

std::uint32_t CountNetworks(const TMmdbDatabase& ADatabase)
{
    std::uint64_t Count = 0;
    try {
        ADatabase.ForEachNetwork([&](const TMmdbNetwork&, std::uint32_t) { ++Count; });
    } catch (...) {
        // A damaged tree: the networks before the damage.
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(Count, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

extern "C" {

const char* tessarune_lib_version(void)
{
    return TESSARUNE_LIB_VERSION;
}

const char* tessarune_strerror(tessarune_status status)
{
    switch (status) {
    case TESSARUNE_OK:
        return "Success";
    case TESSARUNE_OPEN_ERROR:
        return "The database file cannot be opened";
    case TESSARUNE_HEADER_ERROR:
        return "The database file's header is unusable";
    case TESSARUNE_MMDB_ERROR:
        return "The MMDB file is not a usable one";
    case TESSARUNE_MARK_ERROR:
        return "The publisher mark is not a non-empty ASCII text without blanks";
    case TESSARUNE_INVALID_ARGUMENT:
        return "A required pointer is NULL, a buffer NULL with a size, a path empty, or a set of no path";
    case TESSARUNE_INVALID_ADDRESS:
        return "The text is not an address";
    case TESSARUNE_BUFFER_TOO_SMALL:
        return "The buffer is too small for the texts";
    case TESSARUNE_OUT_OF_MEMORY:
        return "Out of memory";
    case TESSARUNE_INTERNAL_ERROR:
        return "Internal error";
    }
    return "Unknown status";
}

tessarune_status tessarune_open(const char* path, const char* mark, tessarune_db** db, char** message)
{
    if (message)
        *message = nullptr;
    if (!db)
        return Fail(TESSARUNE_INVALID_ARGUMENT, "db is NULL", message);
    *db = nullptr;
    if (!path)
        return Fail(TESSARUNE_INVALID_ARGUMENT, "path is NULL", message);
    if (!*path)
        return Fail(TESSARUNE_INVALID_ARGUMENT, "path is empty", message);
    try {
        return OpenSet({path}, mark, false, db, message);
    } catch (const std::bad_alloc&) {
        return Fail(TESSARUNE_OUT_OF_MEMORY, "Out of memory", message);
    }
}

tessarune_status tessarune_open_set(const char* const* paths, size_t count, const char* mark, tessarune_db** db,
                                    char** message)
{
    if (message)
        *message = nullptr;
    if (!db)
        return Fail(TESSARUNE_INVALID_ARGUMENT, "db is NULL", message);
    *db = nullptr;
    if (!paths && count > 0)
        return Fail(TESSARUNE_INVALID_ARGUMENT, "paths is NULL", message);
    if (count == 0)
        return Fail(TESSARUNE_INVALID_ARGUMENT, "the set has no path", message);
    try {
        std::vector<std::string> Files;
        for (std::size_t I = 0; I < count; ++I) {
            if (!paths[I])
                return Fail(TESSARUNE_INVALID_ARGUMENT, "path " + std::to_string(I) + " is NULL", message);
            if (!*paths[I])
                return Fail(TESSARUNE_INVALID_ARGUMENT, "path " + std::to_string(I) + " is empty", message);
            Files.emplace_back(paths[I]);
        }
        return OpenSet(Files, mark, true, db, message);
    } catch (const std::bad_alloc&) {
        return Fail(TESSARUNE_OUT_OF_MEMORY, "Out of memory", message);
    }
}

void tessarune_close(tessarune_db* db)
{
    delete db;
}

void tessarune_free_message(char* message)
{
    std::free(message);
}

tessarune_status tessarune_lookup(const tessarune_db* db, const char* address, tessarune_location* result,
                                  char* buffer, size_t size)
{
    if (!address)
        return TESSARUNE_INVALID_ARGUMENT;
    return Guarded(db, result, buffer, size, [&] { return LookupText(*db, address, *result, buffer, size); });
}

tessarune_status tessarune_lookup_ip(const tessarune_db* db, uint32_t ip, tessarune_location* result, char* buffer,
                                     size_t size)
{
    return Guarded(db, result, buffer, size, [&] {
        if (db->OnlyQQWry) {
            TQQWryLocation Location;
            db->OnlyQQWry->Lookup(ip, Location);
            return WriteAnswer(AnswerOf(Location), *result, buffer, size);
        }
        TSetLookup Lookup(*db->Set);
        return WriteAnswer(Lookup.Find(ip), *result, buffer, size);
    });
}

tessarune_status tessarune_lookup_ipv6(const tessarune_db* db, const uint8_t address[16], tessarune_location* result,
                                       char* buffer, size_t size)
{
    if (!address)
        return TESSARUNE_INVALID_ARGUMENT;
    return Guarded(db, result, buffer, size, [&] {
        TIPv6Address Address;
        std::copy(address, address + Address.Bytes.size(), Address.Bytes.begin());
        TSetLookup Lookup(*db->Set);
        return WriteAnswer(Lookup.Find(Address), *result, buffer, size);
    });
}

uint32_t tessarune_record_count(const tessarune_db* db)
{
    if (!db)
        return 0;
    const TSetMember& First = db->Set->Members().front();
    if (First.QQWry)
        return First.QQWry->RecCount();
    try {
        std::call_once(db->NetworksCounted, [db, &First] { db->Networks = CountNetworks(*First.Mmdb); });
        return db->Networks;
    } catch (...) {
        return 0;
    }
}

const char* tessarune_publisher(const tessarune_db* db)
{
    return db ? db->Publisher.c_str() : "";
}

const char* tessarune_edition(const tessarune_db* db)
{
    return db ? db->Edition.c_str() : "";
}

size_t tessarune_file_count(const tessarune_db* db)
{
    return db ? db->Set->Members().size() : 0;
}

}  // extern "C"
