// Writes database files in the MaxMind DB format, version 2.0
// (https://maxmind.github.io/MaxMind-DB/), that libmaxminddb and the other
// MMDB readers open: an IPv6 tree that holds the IPv4 addresses too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "address/IPv6Text.h"

namespace Tessarune {

// Input the writer refuses: a range whose start is above its end, a text
// that is not UTF-8, a map with a key twice, a value too large for the
// format, a database too large for the record size asked for.
class EMmdbWrite : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TMmdbValue;
// A map's keys in the order they are written; each key at most once.
using TMmdbMap = std::vector<std::pair<std::string, TMmdbValue>>;
using TMmdbArray = std::vector<TMmdbValue>;

// One value of a record, of one of the format's types.
class TMmdbValue {
public:
    using TVariant = std::variant<std::string, std::uint16_t, std::uint32_t, std::uint64_t,
                                  std::int32_t, double, bool, TMmdbMap, TMmdbArray>;

    // A UTF-8 text.
    static TMmdbValue String(std::string_view AText) { return TMmdbValue(std::string(AText)); }
    static TMmdbValue UInt16(std::uint16_t ANumber) { return TMmdbValue(ANumber); }
    static TMmdbValue UInt32(std::uint32_t ANumber) { return TMmdbValue(ANumber); }
    static TMmdbValue UInt64(std::uint64_t ANumber) { return TMmdbValue(ANumber); }
    static TMmdbValue Int32(std::int32_t ANumber) { return TMmdbValue(ANumber); }
    static TMmdbValue Double(double ANumber) { return TMmdbValue(ANumber); }
    static TMmdbValue Bool(bool AFlag) { return TMmdbValue(AFlag); }
    static TMmdbValue Map(TMmdbMap AEntries) { return TMmdbValue(std::move(AEntries)); }
    static TMmdbValue Array(TMmdbArray AItems) { return TMmdbValue(std::move(AItems)); }

    const TVariant& Get() const { return FValue; }

private:
    template <typename T>
    explicit TMmdbValue(T AValue) : FValue(std::in_place_type<T>, std::move(AValue))
    {
    }

    TVariant FValue;
};

// A record added to a writer, to be inserted over any number of ranges. The
// default one stands for no record: addresses inserted with it are not found.
struct TMmdbRecord {
    std::uint32_t Id = 0;
};

// What the metadata at the end of the file says.
struct TMmdbMetadata {
    std::string DatabaseType = "Tessarune-Location";
    std::vector<std::pair<std::string, std::string>> Description;  // language, text
    std::vector<std::string> Languages;
    // Seconds since 1970; none: the time of writing.
    std::optional<std::uint64_t> BuildEpoch;
    // Bits of a record in the tree, 24, 28 or 32; 0: the smallest that fits.
    int RecordSize = 0;
};

// Collects ranges with their records and writes them as one file.
//
// IPv4 addresses live at ::a.b.c.d, where MaxMind's IPv6 databases put
// them and where libmaxminddb looks an IPv4 address up; ::ffff:0:0/96 leads
// to the same networks, so that a lookup of ::ffff:a.b.c.d answers as one
// of a.b.c.d does. The part of an IPv6 range in ::ffff:0:0/96 is inserted
// as the IPv4 addresses it maps, and an IPv6 range over ::/96 covers IPv4
// addresses.
//
// A range covers its addresses whatever was inserted there before: a range
// inserted over part of an earlier one replaces that part, the rest keeps
// the earlier record. Addresses in no range are not found. Networks next to
// each other with the same record are written as the network they form.
//
// Identical records are written once, and a text, map or array written
// before is written again as a pointer to its first copy.
class TMmdbWriter {
public:
    TMmdbWriter();
    // A copy would share the records of the writer it was copied from.
    TMmdbWriter(const TMmdbWriter&) = delete;
    TMmdbWriter& operator=(const TMmdbWriter&) = delete;
    TMmdbWriter(TMmdbWriter&&) = default;
    TMmdbWriter& operator=(TMmdbWriter&&) = default;

    // Adds ARecord, once for all the records that are written alike. Raises
    // EMmdbWrite when it cannot be written.
    TMmdbRecord AddRecord(const TMmdbValue& ARecord);

    // Inserts AStart to AEnd, inclusive, with ARecord. Raises EMmdbWrite when
    // AStart is above AEnd, or ARecord cannot be written or was added to
    // another writer.
    void Insert(const TIPv6Address& AStart, const TIPv6Address& AEnd, TMmdbRecord ARecord);
    void Insert(const TIPv6Address& AStart, const TIPv6Address& AEnd, const TMmdbValue& ARecord);
    void InsertIPv4(std::uint32_t AStart, std::uint32_t AEnd, TMmdbRecord ARecord);
    void InsertIPv4(std::uint32_t AStart, std::uint32_t AEnd, const TMmdbValue& ARecord);

    // The complete file. Raises EMmdbWrite when a text of AMetadata is not
    // UTF-8, the metadata takes more than 128 KiB, the record size asked for
    // is not one of the three, or the database does not fit it, nor 32 bits.
    std::string Write(const TMmdbMetadata& AMetadata) const;
    // Writes Write(AMetadata) to AFile (UTF-8 path) as WriteOutputFile writes
    // a file. Raises EMmdbWrite for refused data, EFCreateError when the file
    // cannot be written.
    void Save(const std::string& AFile, const TMmdbMetadata& AMetadata) const;

private:
    // A node's two children, left (bit 0) and right (bit 1): another node's
    // index, or with LeafTag set a leaf, the id of its record (0: not found).
    struct TNode {
        std::uint32_t Child[2];
    };
    struct TAddress {
        std::uint64_t High;
        std::uint64_t Low;

        auto operator<=>(const TAddress&) const = default;
        // The bit ADepth levels down the tree, 0 the most significant.
        int Bit(int ADepth) const { return (ADepth < 64 ? High >> (63 - ADepth) : Low >> (127 - ADepth)) & 1; }
        TAddress WithBit(int ADepth) const;
        // The address with its bits from ADepth on all 0, or all 1.
        TAddress Cut(int ADepth, bool AOnes) const;
    };
    static constexpr std::uint32_t LeafTag = 0x80000000u;
    // ::ffff:0:0/96, the IPv4-mapped addresses.
    static constexpr TAddress MappedFirst{0, 0x0000FFFF00000000u};
    static constexpr TAddress MappedLast{0, 0x0000FFFFFFFFFFFFu};

    std::uint32_t LeafOf(TMmdbRecord ARecord) const;
    void InsertRange(TAddress AStart, TAddress AEnd, std::uint32_t ALeaf);
    // Makes ANode's leaf child ABit a node whose halves have that leaf; returns it.
    std::uint32_t Split(std::uint32_t ANode, int ABit);
    // Gives ALeaf to the addresses from AStart to AEnd in ANode's network,
    // which starts at ABase, ADepth levels down.
    void Fill(std::uint32_t ANode, int ADepth, TAddress ABase, TAddress AStart, TAddress AEnd, std::uint32_t ALeaf);
    // Sets APlaces for ANode and the nodes below it: the leaf a node merges
    // into, or its place in post-order (ACount, then counted). Returns the
    // leaf ANode merges into, else ANode.
    std::uint32_t Place(std::uint32_t ANode, std::vector<std::uint32_t>& APlaces, std::uint32_t& ACount) const;

    std::vector<TNode> FNodes;
    // Each record's bytes as written alone, by which identical ones are found.
    std::unordered_map<std::string, std::uint32_t> FRecordIds;
    std::vector<const std::string*> FRecords;  // by id; 0 stands for not found
};

}  // namespace Tessarune
