// The C interface over the reader core: a handle holds one database shared
// by every thread that looks up in it; no C++ exception leaves a function.
#include "tessarune.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "address/AddressText.h"
#include "base/Stream.h"
#include "qqwry/QQWryDatabase.h"
#include "text/LocationText.h"

struct tessarune_db {
    std::shared_ptr<const Tessarune::TQQWryDatabase> Database;
    std::string Publisher;
    std::string Edition;
};

namespace {

using namespace Tessarune;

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

void ClearTexts(tessarune_location& AResult)
{
    AResult.location = AResult.country = AResult.local = "";
}

// The texts of ALocation written to ABuffer one after the other. Not found,
// the texts are empty and need no room.
tessarune_status WriteAnswer(const TQQWryLocation& ALocation, tessarune_location& AResult, char* ABuffer,
                             std::size_t ASize)
{
    std::fill(std::begin(AResult.reserved), std::end(AResult.reserved), 0);
    AResult.found = ALocation.Found() ? 1 : 0;
    AResult.start_ip = ALocation.StartIP();
    AResult.end_ip = ALocation.EndIP();
    AResult.start[WritePlainIP(AResult.start_ip, AResult.start)] = '\0';
    AResult.end[WritePlainIP(AResult.end_ip, AResult.end)] = '\0';
    ClearTexts(AResult);
    AResult.needed = 0;
    if (!ALocation.Found()) {
        AResult.start[0] = AResult.end[0] = '\0';
        return TESSARUNE_OK;
    }
    const std::string_view Texts[] = {ALocation.Location(), ALocation.Country(), ALocation.Local()};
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

bool IsAddress(std::uint32_t)
{
    return true;
}

bool IsAddress(std::string_view AText)
{
    std::uint32_t Value = 0;
    return StrToIP(AText, Value);
}

template <typename TAddress>
tessarune_status Lookup(const tessarune_db* ADb, TAddress AAddress, tessarune_location* AResult, char* ABuffer,
                        std::size_t ASize)
{
    if (!ADb || !AResult || (!ABuffer && ASize > 0))
        return TESSARUNE_INVALID_ARGUMENT;
    try {
        TQQWryLocation Location;
        ADb->Database->Lookup(AAddress, Location);
        const tessarune_status Status = WriteAnswer(Location, *AResult, ABuffer, ASize);
        // Read again only when nothing was found, which a lookup in no range costs too.
        return !Location.Found() && !IsAddress(AAddress) ? TESSARUNE_INVALID_ADDRESS : Status;
    } catch (const std::bad_alloc&) {
        return TESSARUNE_OUT_OF_MEMORY;
    } catch (...) {
        return TESSARUNE_INTERNAL_ERROR;
    }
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
    case TESSARUNE_MARK_ERROR:
        return "The publisher mark is not a non-empty ASCII text without blanks";
    case TESSARUNE_INVALID_ARGUMENT:
        return "A required pointer is NULL, a buffer NULL with a size, or the path empty";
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
        auto Handle = std::make_unique<tessarune_db>();
        Handle->Database = TQQWryDatabase::Open(path, mark ? std::string_view(mark) : PublisherMark);
        Handle->Publisher = Handle->Database->Author();
        Handle->Edition = Handle->Database->DateTime();
        *db = Handle.release();
        return TESSARUNE_OK;
    } catch (const EFOpenError& Error) {
        return Fail(TESSARUNE_OPEN_ERROR, Error.what(), message);
    } catch (const EQQWry& Error) {
        return Fail(TESSARUNE_HEADER_ERROR, Error.what(), message);
    } catch (const EQQWryMark& Error) {
        return Fail(TESSARUNE_MARK_ERROR, Error.what(), message);
    } catch (const std::bad_alloc&) {
        return Fail(TESSARUNE_OUT_OF_MEMORY, "Out of memory", message);
    } catch (const std::exception& Error) {
        return Fail(TESSARUNE_INTERNAL_ERROR, Error.what(), message);
    } catch (...) {
        return Fail(TESSARUNE_INTERNAL_ERROR, "Internal error", message);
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
    return Lookup(db, std::string_view(address), result, buffer, size);
}

tessarune_status tessarune_lookup_ip(const tessarune_db* db, uint32_t ip, tessarune_location* result, char* buffer,
                                     size_t size)
{
    return Lookup(db, ip, result, buffer, size);
}

uint32_t tessarune_record_count(const tessarune_db* db)
{
    return db ? db->Database->RecCount() : 0;
}

const char* tessarune_publisher(const tessarune_db* db)
{
    return db ? db->Publisher.c_str() : "";
}

const char* tessarune_edition(const tessarune_db* db)
{
    return db ? db->Edition.c_str() : "";
}

}  // extern "C"
