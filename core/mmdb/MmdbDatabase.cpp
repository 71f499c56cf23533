#include "mmdb/MmdbDatabase.h"

#include <maxminddb.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <optional>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <arpa/inet.h>
#include <netinet/in.h>

#include "mmdb/MmdbLayout.h"
#include "text/Escapes.h"
#include "text/RegionNames.h"
#include "text/Utf8Text.h"

namespace Tessarune {

namespace {


// Decoded records kept for all threads: a country edition has a few hundred
// distinct records, a city edition some hundred thousand. A record takes a
// few bytes of the data section at least, so a small file gets few slots.
constexpr std::size_t MostCachedRecords = 1 << 20;
constexpr std::size_t LeastCachedRecords = 64;
constexpr std::size_t DataBytesPerCachedRecord = 16;
constexpr std::size_t MostCachedBytes = 64 << 20;


// ---- Opening --------------------------------------------------------------

// A file holding ABytes that only this process can reach, named by a path
// libmaxminddb can open; the descriptor is closed with it. Where the system
// has no such file, the name is empty.
class TPrivateCopy {
public:
    explicit TPrivateCopy(std::string_view ABytes)
    {
#ifdef __linux__
        FDescriptor = memfd_create("tessarune-mmdb", MFD_CLOEXEC);
        if (FDescriptor < 0)
            return;
        for (std::size_t Written = 0; Written < ABytes.size();) {
            const ssize_t Count = write(FDescriptor, ABytes.data() + Written, ABytes.size() - Written);
            if (Count <= 0)
                return;
            Written += static_cast<std::size_t>(Count);
        }
        FPath = "/proc/self/fd/" + std::to_string(FDescriptor);
#else
        (void)ABytes;
#endif
    }
    ~TPrivateCopy()
    {
#ifdef __linux__
        if (FDescriptor >= 0)
            close(FDescriptor);
#endif
    }
    TPrivateCopy(const TPrivateCopy&) = delete;
    TPrivateCopy& operator=(const TPrivateCopy&) = delete;

    const std::string& Path() const { return FPath; }

private:
    int FDescriptor = -1;
    std::string FPath;
};

std::string Reason(int AStatus)
{
    return MMDB_strerror(AStatus);
}

// ---- Reading records ------------------------------------------------------

MMDB_entry_s EntryAt(const MMDB_s& AMmdb, std::uint32_t AOffset)
{
    return MMDB_entry_s{&AMmdb, AOffset};
}

std::string_view TextAt(MMDB_entry_s AEntry, std::initializer_list<const char*> APath)
{
    std::vector<const char*> Path(APath);
    Path.push_back(nullptr);
    MMDB_entry_data_s Data{};
    if (MMDB_aget_value(&AEntry, &Data, Path.data()) != MMDB_SUCCESS || !Data.has_data ||
        Data.type != MMDB_DATA_TYPE_UTF8_STRING)
        return {};
    return {Data.utf8_string, Data.data_size};
}

bool HasKey(MMDB_entry_s AEntry, const char* AKey)
{
    const char* Path[] = {AKey, nullptr};
    MMDB_entry_data_s Data{};
    return MMDB_aget_value(&AEntry, &Data, Path) == MMDB_SUCCESS && Data.has_data;
}

// The names map under APath in zh-CN, else en.
std::string_view NameAt(MMDB_entry_s AEntry, const char* AKey, const char* AIndex = nullptr)
{
    for (const char* Language : {"zh-CN", "en"}) {
        const std::string_view Name = AIndex ? TextAt(AEntry, {AKey, AIndex, "names", Language})
                                             : TextAt(AEntry, {AKey, "names", Language});
        if (!Name.empty())
            return Name;
    }
    return {};
}

void AppendWord(std::string& AText, std::string_view AWord)
{
    if (AWord.empty())
        return;
    if (!AText.empty())
        AText += ' ';
    AText += AWord;
}

constexpr int MostSubdivisions = 8;

// GeoIP2 City and Country.
void ReadGeoIP2(MMDB_entry_s AEntry, TMmdbTexts& ATexts)
{
    std::string_view Country = NameAt(AEntry, "country");
    if (Country.empty())
        Country = NameAt(AEntry, "registered_country");
    ATexts.Country = Country;
    for (int I = 0; I < MostSubdivisions; ++I) {
        const std::string Index = std::to_string(I);
        const std::string_view Name = NameAt(AEntry, "subdivisions", Index.c_str());
        if (Name.empty())
            break;
        AppendWord(ATexts.Local, Name);
    }
    AppendWord(ATexts.Local, NameAt(AEntry, "city"));
}

// The flat schema of the ip-location-db files.
void ReadFlat(MMDB_entry_s AEntry, TMmdbTexts& ATexts)
{
    if (const std::string_view Code = TextAt(AEntry, {"country_code"}); !Code.empty())
        ATexts.Country = ChineseRegionName(Code);
    for (const char* Key : {"state1", "state2", "city"})
        AppendWord(ATexts.Local, TextAt(AEntry, {Key}));
}

TMmdbTexts ReadTexts(MMDB_entry_s AEntry)
{
    TMmdbTexts Texts;
    if (HasKey(AEntry, "tessarune")) {
        Texts.Country = TextAt(AEntry, {"country", "names", "zh-CN"});
        Texts.Local = TextAt(AEntry, {"tessarune", "local"});
        // Joined as a QQWry file's texts are: directly, blanks trimmed.
        Texts.Location = TrimControls(Texts.Country + Texts.Local);
        return Texts;
    }
    if (HasKey(AEntry, "country_code"))
        ReadFlat(AEntry, Texts);
    else
        ReadGeoIP2(AEntry, Texts);
    if (Texts.Local.empty())
        Texts.Local = TextAt(AEntry, {"autonomous_system_organization"});
    Texts.Location = Texts.Country;
    AppendWord(Texts.Location, Texts.Local);
    return Texts;
}

// ---- Records as JSON ------------------------------------------------------

void AppendNumber(std::string& AOut, const char* AFormat, auto AValue)
{
    char Text[64];
    std::snprintf(Text, sizeof Text, AFormat, AValue);
    AOut += Text;
}

void AppendJsonString(std::string& AOut, std::string_view AText, std::string& AScratch)
{
    AOut += '"';
    AppendJsonText(AOut, AText, AScratch);
    AOut += '"';
}

// Appends the value at ANode, and what it holds; returns the node after it.
MMDB_entry_data_list_s* AppendJson(MMDB_entry_data_list_s* ANode, std::string& AOut, std::string& AScratch, int ADepth);

MMDB_entry_data_list_s* AppendJsonItems(MMDB_entry_data_list_s* ANode, std::uint32_t ACount, bool AMap,
                                        std::string& AOut, std::string& AScratch, int ADepth)
{
    AOut += AMap ? '{' : '[';
    for (std::uint32_t I = 0; I < ACount && ANode; ++I) {
        if (I > 0)
            AOut += ',';
        if (AMap) {
            const MMDB_entry_data_s& Key = ANode->entry_data;
            AppendJsonString(AOut, Key.type == MMDB_DATA_TYPE_UTF8_STRING ? std::string_view(Key.utf8_string, Key.data_size) : "",
                             AScratch);
            AOut += ':';
            ANode = ANode->next;
            if (!ANode)
                break;
        }
        ANode = AppendJson(ANode, AOut, AScratch, ADepth + 1);
    }
    AOut += AMap ? '}' : ']';
    return ANode;
}

MMDB_entry_data_list_s* AppendJson(MMDB_entry_data_list_s* ANode, std::string& AOut, std::string& AScratch, int ADepth)
{
    const MMDB_entry_data_s& Data = ANode->entry_data;
    MMDB_entry_data_list_s* Next = ANode->next;
    switch (Data.type) {
    case MMDB_DATA_TYPE_MAP:
    case MMDB_DATA_TYPE_ARRAY:
        return AppendJsonItems(Next, Data.data_size, Data.type == MMDB_DATA_TYPE_MAP, AOut, AScratch, ADepth);
    case MMDB_DATA_TYPE_UTF8_STRING:
        AppendJsonString(AOut, {Data.utf8_string, Data.data_size}, AScratch);
        break;
    case MMDB_DATA_TYPE_BYTES: {
        std::string Hex;
        for (std::uint32_t I = 0; I < Data.data_size; ++I)
            AppendNumber(Hex, "%02x", static_cast<unsigned>(Data.bytes[I]));
        AppendJsonString(AOut, Hex, AScratch);
        break;
    }
    case MMDB_DATA_TYPE_DOUBLE:
        AppendNumber(AOut, "%.17g", Data.double_value);
        break;
    case MMDB_DATA_TYPE_FLOAT:
        AppendNumber(AOut, "%.9g", static_cast<double>(Data.float_value));
        break;
    case MMDB_DATA_TYPE_UINT16:
        AppendNumber(AOut, "%u", static_cast<unsigned>(Data.uint16));
        break;
    case MMDB_DATA_TYPE_UINT32:
        AppendNumber(AOut, "%lu", static_cast<unsigned long>(Data.uint32));
        break;
    case MMDB_DATA_TYPE_INT32:
        AppendNumber(AOut, "%ld", static_cast<long>(Data.int32));
        break;
    case MMDB_DATA_TYPE_UINT64:
        AppendNumber(AOut, "%llu", static_cast<unsigned long long>(Data.uint64));
        break;
    case MMDB_DATA_TYPE_BOOLEAN:
        AOut += Data.boolean ? "true" : "false";
        break;
    default:  // uint128 and whatever a later format adds
        AOut += "null";
        break;
    }
    return Next;
}

// ---- The tree -------------------------------------------------------------

void SetBit(TIPv6Address& AAddress, unsigned ABit)
{
    AAddress.Bytes[ABit / 8] |= static_cast<std::uint8_t>(0x80 >> (ABit % 8));
}

// The byte of a network's host bits at AIndex, for a prefix of APrefix bits.
std::uint8_t HostBits(unsigned AIndex, unsigned APrefix)
{
    const unsigned Before = AIndex * 8;
    if (APrefix <= Before)
        return 0xFF;
    if (APrefix >= Before + 8)
        return 0;
    return static_cast<std::uint8_t>(0xFF >> (APrefix - Before));
}

// The first address of AAddress's network of APrefix bits.
TIPv6Address NetworkStart(TIPv6Address AAddress, unsigned APrefix)
{
    for (unsigned I = 0; I < 16; ++I)
        AAddress.Bytes[I] &= static_cast<std::uint8_t>(~HostBits(I, APrefix));
    return AAddress;
}

// The last address of the network of APrefix bits that starts at AStart.
TIPv6Address NetworkEnd(TIPv6Address AStart, unsigned APrefix)
{
    for (unsigned I = 0; I < 16; ++I)
        AStart.Bytes[I] |= HostBits(I, APrefix);
    return AStart;
}

std::uint32_t IPv4Of(const TIPv6Address& AAddress)
{
    return std::uint32_t{AAddress.Bytes[12]} << 24 | std::uint32_t{AAddress.Bytes[13]} << 16 |
           std::uint32_t{AAddress.Bytes[14]} << 8 | AAddress.Bytes[15];
}

bool InIPv4Part(const TIPv6Address& AAddress, unsigned APrefix)
{
    return APrefix >= MmdbLayout::IPv4Depth &&
           std::all_of(AAddress.Bytes.begin(), AAddress.Bytes.begin() + 12, [](std::uint8_t B) { return B == 0; });
}

TMmdbNetwork MakeNetwork(const TIPv6Address& AStart, unsigned APrefix)
{
    TMmdbNetwork Network;
    Network.Start = AStart;
    Network.End = NetworkEnd(AStart, APrefix);
    if (InIPv4Part(AStart, APrefix)) {
        Network.IPv4 = true;
        Network.StartIP = IPv4Of(Network.Start);
        Network.EndIP = IPv4Of(Network.End);
    }
    return Network;
}

}  // namespace

EMmdb::EMmdb(std::string AReason)
    : std::runtime_error("not a usable MMDB file: " + AReason), FReason(std::move(AReason))
{
}

std::string EMmdb::Describe(const std::string& AFile) const
{
    return (FFile.empty() ? AFile : FFile) + ": " + what();
}

TMmdbDatabase::TMmdbDatabase(TStream& AStream)
    : FMmdb(std::make_unique<MMDB_s>())
{
    AStream.Seek(0);
    const TStreamBytes Bytes(AStream);
    const TPrivateCopy Copy(Bytes.View());
    if (Copy.Path().empty())
        throw EMmdb("no memory of the process's own to copy it into");
    if (const int Status = MMDB_open(Copy.Path().c_str(), MMDB_MODE_MMAP, FMmdb.get()); Status != MMDB_SUCCESS)
        throw EMmdb(Reason(Status));
    const std::size_t Records = std::clamp<std::size_t>(FMmdb->data_section_size / DataBytesPerCachedRecord,
                                                        LeastCachedRecords, MostCachedRecords);
    FTexts = std::make_unique<TConcurrentCache<TMmdbTexts>>(Records, MostCachedBytes);
}

TMmdbDatabase::~TMmdbDatabase()
{
    MMDB_close(FMmdb.get());
}

std::shared_ptr<const TMmdbDatabase> TMmdbDatabase::Open(const std::string& AFile)
{
    TFileStream Stream(ExpandFileName(AFile));
    try {
        return std::make_shared<const TMmdbDatabase>(Stream);
    } catch (EMmdb& Error) {
        Error.SetFile(AFile);
        throw;
    }
}

bool TMmdbDatabase::Holds(TStream& AStream)
{
    // The tail in pieces from its end, where the metadata lies, each piece
    // overlapping the one after by all of the marker but a byte: a file of
    // another kind is read through a small buffer, which a program that
    // starts for one lookup fills in a few page faults.
    constexpr std::size_t PieceSize = 16 * 1024;
    constexpr std::size_t Overlap = MmdbLayout::MetadataMarker.size() - 1;
    const std::uint64_t Size = AStream.Size();
    const std::uint64_t TailStart = Size - std::min(Size, MmdbLayout::MetadataReach);
    std::string Piece(PieceSize + Overlap, '\0');
    for (std::uint64_t End = Size; End > TailStart;) {
        const std::uint64_t Start = End - std::min<std::uint64_t>(End - TailStart, PieceSize);
        const std::uint64_t Count = std::min<std::uint64_t>(Size - Start, PieceSize + Overlap);
        const std::size_t Read = AStream.ReadAt(Start, Piece.data(), static_cast<std::size_t>(Count));
        if (std::string_view(Piece.data(), Read).find(MmdbLayout::MetadataMarker) != std::string_view::npos)
            return true;
        End = Start;
    }
    return false;
}

bool TMmdbDatabase::Holds(std::string_view ABytes)
{
    const std::size_t Tail = std::min<std::size_t>(ABytes.size(), MmdbLayout::MetadataReach);
    return ABytes.substr(ABytes.size() - Tail).find(MmdbLayout::MetadataMarker) != std::string_view::npos;
}

bool TMmdbDatabase::Lookup(std::uint32_t AIP, TMmdbLocation& ALocation) const
{
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(AIP);
    TIPv6Address Bytes;
    for (int I = 0; I < 4; ++I)
        Bytes.Bytes[12 + I] = static_cast<std::uint8_t>(AIP >> (24 - 8 * I));
    return Answer(&Address, true, Bytes.Bytes.data(), ALocation);
}

bool TMmdbDatabase::Lookup(const TIPv6Address& AIP, TMmdbLocation& ALocation) const
{
    if (!HoldsIPv6()) {
        ALocation.FFound = false;
        ALocation.FTexts = &ALocation.FOwnTexts;
        ALocation.FOwnTexts = {};
        return false;
    }
    sockaddr_in6 Address{};
    Address.sin6_family = AF_INET6;
    std::memcpy(&Address.sin6_addr, AIP.Bytes.data(), AIP.Bytes.size());
    return Answer(&Address, false, AIP.Bytes.data(), ALocation);
}

bool TMmdbDatabase::Answer(const void* ASocketAddress, bool AIPv4, const std::uint8_t* ABytes,
                           TMmdbLocation& ALocation) const
{
    int Error = MMDB_SUCCESS;
    const MMDB_lookup_result_s Result =
        MMDB_lookup_sockaddr(FMmdb.get(), static_cast<const sockaddr*>(ASocketAddress), &Error);
    ALocation.FFound = Error == MMDB_SUCCESS && Result.found_entry;
    if (!ALocation.FFound) {
        ALocation.FTexts = &ALocation.FOwnTexts;
        ALocation.FOwnTexts = {};
        return false;
    }
    ALocation.FRecordOffset = Result.entry.offset;
    ALocation.FTexts = &TextsAt(Result.entry.offset, ALocation.FOwnTexts);
    // The prefix counts the tree's bits; IPv4 in an IPv6 tree starts at bit 96.
    unsigned Prefix = Result.netmask;
    if (AIPv4 && HoldsIPv6())
        Prefix = std::max(Prefix, MmdbLayout::IPv4Depth);
    else if (AIPv4)
        Prefix += MmdbLayout::IPv4Depth;
    ALocation.FPrefix = std::min(Prefix, 128u);
    ALocation.FAddress = {};
    std::memcpy(ALocation.FAddress.Bytes.data() + (AIPv4 ? 12 : 0), ABytes + (AIPv4 ? 12 : 0), AIPv4 ? 4 : 16);
    return true;
}

TMmdbNetwork TMmdbLocation::Network() const
{
    return FFound ? MakeNetwork(NetworkStart(FAddress, FPrefix), FPrefix) : TMmdbNetwork();
}

const TMmdbTexts& TMmdbDatabase::TextsAt(std::uint32_t AOffset, TMmdbTexts& AOwn) const
{
    if (const auto Entry = FTexts->Find(AOffset); Entry.Value)
        return *Entry.Value;
    TMmdbTexts Texts = RecordTexts(AOffset);
    const std::size_t Bytes = sizeof Texts + Texts.Country.size() + Texts.Local.size() + Texts.Location.size();
    if (const auto Entry = FTexts->Insert(AOffset, std::move(Texts), Bytes); Entry.Value)
        return *Entry.Value;
    AOwn = std::move(Texts);
    return AOwn;
}

TMmdbTexts TMmdbDatabase::RecordTexts(std::uint32_t AOffset) const
{
    return ReadTexts(EntryAt(*FMmdb, AOffset));
}

std::string TMmdbDatabase::RecordJson(std::uint32_t AOffset) const
{
    MMDB_entry_s Entry = EntryAt(*FMmdb, AOffset);
    MMDB_entry_data_list_s* List = nullptr;
    if (MMDB_get_entry_data_list(&Entry, &List) != MMDB_SUCCESS || !List) {
        MMDB_free_entry_data_list(List);
        return "null";
    }
    std::string Json;
    std::string Scratch;
    AppendJson(List, Json, Scratch, 0);
    MMDB_free_entry_data_list(List);
    return Json;
}

bool TMmdbDatabase::HoldsIPv6() const
{
    return FMmdb->metadata.ip_version == 6;
}

std::uint32_t TMmdbDatabase::NodeCount() const
{
    return FMmdb->metadata.node_count;
}

std::uint16_t TMmdbDatabase::RecordSize() const
{
    return FMmdb->metadata.record_size;
}

std::string TMmdbDatabase::DatabaseType() const
{
    return FMmdb->metadata.database_type ? FMmdb->metadata.database_type : "";
}

std::string TMmdbDatabase::Description() const
{
    const auto& Descriptions = FMmdb->metadata.description;
    for (const char* Language : {"zh-CN", "en"})
        for (std::size_t I = 0; I < Descriptions.count; ++I)
            if (Descriptions.descriptions[I]->language &&
                std::strcmp(Descriptions.descriptions[I]->language, Language) == 0)
                return Descriptions.descriptions[I]->description ? Descriptions.descriptions[I]->description : "";
    return Descriptions.count > 0 && Descriptions.descriptions[0]->description ? Descriptions.descriptions[0]->description
                                                                               : "";
}

std::uint64_t TMmdbDatabase::BuildEpoch() const
{
    return FMmdb->metadata.build_epoch;
}

std::string TMmdbDatabase::BuildTime(const char* AFormat) const
{
    const std::time_t Time = static_cast<std::time_t>(BuildEpoch());
    std::tm Calendar{};
    gmtime_r(&Time, &Calendar);
    char Text[64];
    return std::string(Text, std::strftime(Text, sizeof Text, AFormat, &Calendar));
}

std::vector<std::string> TMmdbDatabase::Languages() const
{
    std::vector<std::string> Languages;
    for (std::size_t I = 0; I < FMmdb->metadata.languages.count; ++I)
        Languages.emplace_back(FMmdb->metadata.languages.names[I]);
    return Languages;
}

std::string TMmdbDatabase::FormatVersion() const
{
    return std::to_string(FMmdb->metadata.binary_format_major_version) + "." +
           std::to_string(FMmdb->metadata.binary_format_minor_version);
}

void TMmdbDatabase::ForEachNetwork(
    const std::function<void(const TMmdbNetwork&, std::uint32_t ARecordOffset)>& AHandle) const
{
    const MMDB_s& Mmdb = *FMmdb;
    const std::uint32_t NodeCount = Mmdb.metadata.node_count;
    const unsigned FirstBit = HoldsIPv6() ? 0 : MmdbLayout::IPv4Depth;
    const std::uint32_t IPv4Start = Mmdb.ipv4_start_node.node_value;
    std::vector<bool> Seen(NodeCount, false);
    // A node to walk, or a record to hand out (Offset set).
    struct TStep {
        std::uint32_t Node = 0;
        unsigned Bit = 0;  // the first bit of the address it decides
        TIPv6Address Start;
        std::optional<std::uint32_t> Offset;
    };
    std::vector<TStep> Stack{{0, FirstBit, {}, {}}};
    const auto Push = [&](std::uint64_t ARecord, std::uint8_t AType, const MMDB_entry_s& AEntry, unsigned ABit,
                          const TIPv6Address& AStart) {
        if (AType == MMDB_RECORD_TYPE_SEARCH_NODE)
            Stack.push_back({static_cast<std::uint32_t>(ARecord), ABit, AStart, {}});
        else if (AType == MMDB_RECORD_TYPE_DATA)
            Stack.push_back({0, ABit, AStart, AEntry.offset});
        else if (AType == MMDB_RECORD_TYPE_INVALID)
            throw EMmdb("a record points past the data section");
    };
    while (!Stack.empty()) {
        const TStep Step = Stack.back();
        Stack.pop_back();
        if (Step.Offset) {
            AHandle(MakeNetwork(Step.Start, Step.Bit), *Step.Offset);
            continue;
        }
        // ::ffff:0:0/96 and 2002::/16 may lead to the IPv4 part again.
        if (Step.Node == IPv4Start && HoldsIPv6() && !(Step.Bit == MmdbLayout::IPv4Depth && InIPv4Part(Step.Start, Step.Bit)))
            continue;
        if (Step.Node >= NodeCount || Seen[Step.Node] || Step.Bit >= 128)
            throw EMmdb("the search tree reaches node " + std::to_string(Step.Node) + " twice or too deep");
        Seen[Step.Node] = true;
        MMDB_search_node_s Node{};
        if (const int Status = MMDB_read_node(&Mmdb, Step.Node, &Node); Status != MMDB_SUCCESS)
            throw EMmdb(Reason(Status));
        TIPv6Address Right = Step.Start;
        SetBit(Right, Step.Bit);
        // The lower half on top, so that networks come in address order.
        Push(Node.right_record, Node.right_record_type, Node.right_record_entry, Step.Bit + 1, Right);
        Push(Node.left_record, Node.left_record_type, Node.left_record_entry, Step.Bit + 1, Step.Start);
    }
}

}  // namespace Tessarune
