// An open database in the MaxMind DB format (MMDB), read through
// libmaxminddb, and the location texts its records give.
//
// A record's texts follow one rule, whatever the schema:
// - Tessarune's own files (a "tessarune" map in the record): the country is
//   country.names.zh-CN and the local text tessarune.local, both exactly as
//   written, joined as a QQWry file's texts are joined.
// - GeoIP2 and GeoLite2 City and Country: the country's (else the
//   registered country's) name in zh-CN, else in en; the local text the
//   subdivisions' names and the city's name, each in zh-CN else en, joined
//   by blanks.
// - The flat schema of the ip-location-db files: the country's Chinese name
//   from country_code (ICU's display names, the code where ICU has none);
//   the local text state1, state2 and city joined by blanks.
// - Where the above give no local text, autonomous_system_organization
//   (the ASN schemas) is the local text.
// The location is the country, a blank and the local text, either alone
// when the other is empty.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "address/IPv6Text.h"
#include "base/ConcurrentCache.h"
#include "base/Stream.h"

struct MMDB_s;

namespace Tessarune {

// A file that libmaxminddb cannot open as MMDB, or whose tree is damaged.
class EMmdb : public std::runtime_error {
public:
    explicit EMmdb(std::string AReason);
    const std::string& Reason() const { return FReason; }
    const std::string& File() const { return FFile; }
    void SetFile(std::string AFile) { FFile = std::move(AFile); }
    // "AFILE: not a usable MMDB file: REASON"
    std::string Describe(const std::string& AFile) const;

private:
    std::string FReason;
    std::string FFile;
};

// The texts a record gives, by the rule above.
struct TMmdbTexts {
    std::string Country;
    std::string Local;
    std::string Location;
};

// A network of the file's tree: its first and last address, as IPv4 when it
// lies in the IPv4 part of the tree.
struct TMmdbNetwork {
    bool IPv4 = false;
    std::uint32_t StartIP = 0;
    std::uint32_t EndIP = 0;
    TIPv6Address Start;
    TIPv6Address End;
};

// What a lookup answers for one address. Reuse one for many lookups: its
// texts stay valid until the next lookup into it, and no longer than the
// database is open.
class TMmdbLocation {
public:
    bool Found() const { return FFound; }
    // The network that holds the address; an IPv4 one for an IPv4 lookup.
    TMmdbNetwork Network() const;
    std::string_view Location() const { return FTexts->Location; }
    std::string_view Country() const { return FTexts->Country; }
    std::string_view Local() const { return FTexts->Local; }
    // Where the record lies in the data section.
    std::uint32_t RecordOffset() const { return FRecordOffset; }

private:
    friend class TMmdbDatabase;

    bool FFound = false;
    // The address looked up and the length of its network's prefix, in the
    // bits of an IPv6 address: the network is worked out only when asked for.
    TIPv6Address FAddress;
    unsigned FPrefix = 0;
    std::uint32_t FRecordOffset = 0;
    const TMmdbTexts* FTexts = &FOwnTexts;
    TMmdbTexts FOwnTexts;  // when the database's cache holds no copy
};

// The file, copied whole at opening into memory of the process's own, so
// that a file cut short or rewritten while open cannot disturb an answer.
// Any number of threads may look up at once.
class TMmdbDatabase {
public:
    // Reads AStream whole. Raises EMmdb when libmaxminddb refuses the bytes;
    // lets stream errors through.
    explicit TMmdbDatabase(TStream& AStream);
    ~TMmdbDatabase();
    TMmdbDatabase(const TMmdbDatabase&) = delete;
    TMmdbDatabase& operator=(const TMmdbDatabase&) = delete;

    // Opens AFile (a UTF-8 path). Raises EFOpenError; an EMmdb names the file.
    static std::shared_ptr<const TMmdbDatabase> Open(const std::string& AFile);
    // Whether AStream's bytes end with MMDB metadata, which is what makes an
    // MMDB file. Leaves the stream's position anywhere.
    static bool Holds(TStream& AStream);
    // The same of a file's bytes in memory.
    static bool Holds(std::string_view ABytes);

    bool Lookup(std::uint32_t AIP, TMmdbLocation& ALocation) const;
    bool Lookup(const TIPv6Address& AIP, TMmdbLocation& ALocation) const;

    // Whether its tree holds IPv6 addresses (ip_version 6).
    bool HoldsIPv6() const;
    std::uint32_t NodeCount() const;
    std::uint16_t RecordSize() const;
    std::string DatabaseType() const;
    // The description in zh-CN, else en, else the first.
    std::string Description() const;
    std::uint64_t BuildEpoch() const;
    // When it was built, in UTC, as strftime's AFormat writes it.
    std::string BuildTime(const char* AFormat) const;
    std::vector<std::string> Languages() const;
    std::string FormatVersion() const;

    // The record at AOffset as JSON, as it stands in the file.
    std::string RecordJson(std::uint32_t AOffset) const;
    // The texts of the record at AOffset.
    TMmdbTexts RecordTexts(std::uint32_t AOffset) const;

    // Calls AHandle for each network that holds a record, in address order,
    // the IPv4 part first (as IPv4 networks); aliases of the IPv4 part
    // (::ffff:0:0/96, 2002::/16) are not walked again. Raises EMmdb for a
    // tree that reaches a node twice.
    void ForEachNetwork(const std::function<void(const TMmdbNetwork&, std::uint32_t ARecordOffset)>& AHandle) const;

private:
    bool Answer(const void* ASocketAddress, bool AIPv4, const std::uint8_t* ABytes, TMmdbLocation& ALocation) const;
    const TMmdbTexts& TextsAt(std::uint32_t AOffset, TMmdbTexts& AOwn) const;

    std::unique_ptr<MMDB_s> FMmdb;
    std::unique_ptr<TConcurrentCache<TMmdbTexts>> FTexts;
};

}  // namespace Tessarune
