#include "mmdb/MmdbWriter.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>

#include "base/OutputFile.h"
#include "mmdb/MmdbLayout.h"
#include "text/Utf8Text.h"

namespace Tessarune {

namespace {

// The types of the data section's control bytes; those above 7 are
// extended, written as type 0 and a second byte of the type less 7.
constexpr std::uint8_t TypePointer = 1;
constexpr std::uint8_t TypeString = 2;
constexpr std::uint8_t TypeDouble = 3;
constexpr std::uint8_t TypeUInt16 = 5;
constexpr std::uint8_t TypeUInt32 = 6;
constexpr std::uint8_t TypeMap = 7;
constexpr std::uint8_t TypeInt32 = 8;
constexpr std::uint8_t TypeUInt64 = 9;
constexpr std::uint8_t TypeArray = 11;
constexpr std::uint8_t TypeBool = 14;

// A size below 29 is in the control byte; 29, 30 and 31 there say that one,
// two or three more bytes hold the size less 29, 285 or 65,821.
constexpr std::size_t SizeBase[] = {29, 285, 65821};
constexpr std::size_t MaxSize = 65821 + 0xFFFFFF;

using MmdbLayout::MetadataMarker;
using MmdbLayout::MetadataReach;
constexpr std::size_t DataSeparatorSize = 16;
// IPv4 addresses are at ::a.b.c.d, 96 levels down the tree.
constexpr int IPv4Depth = MmdbLayout::IPv4Depth;
constexpr std::uint32_t Unwritten = 0xFFFFFFFFu;

void AppendBigEndian(std::string& ABytes, std::uint64_t AValue, int AWidth)
{
    for (int I = AWidth - 1; I >= 0; --I)
        ABytes += static_cast<char>((AValue >> (8 * I)) & 0xFFu);
}

void AppendControl(std::string& ABytes, std::uint8_t AType, std::size_t ASize)
{
    int Width = 0;
    while (Width < 3 && ASize >= SizeBase[Width])
        ++Width;
    const std::size_t SizeField = Width == 0 ? ASize : 28 + Width;
    ABytes += static_cast<char>((AType <= 7 ? AType << 5 : 0) | SizeField);
    if (AType > 7)
        ABytes += static_cast<char>(AType - 7);
    if (Width > 0)
        AppendBigEndian(ABytes, ASize - SizeBase[Width - 1], Width);
}

// Big-endian, without leading zero bytes.
void AppendUnsigned(std::string& ABytes, std::uint8_t AType, std::uint64_t AValue)
{
    const int Width = (std::bit_width(AValue) + 7) / 8;
    AppendControl(ABytes, AType, Width);
    AppendBigEndian(ABytes, AValue, Width);
}

std::size_t PointerSize(std::uint32_t AOffset)
{
    return AOffset < 2048 ? 2 : AOffset < 526336 ? 3 : AOffset < 134744064 ? 4 : 5;
}

void AppendPointer(std::string& ABytes, std::uint32_t AOffset)
{
    // Each size reaches on from where the one before stops.
    switch (PointerSize(AOffset)) {
    case 2:
        ABytes += static_cast<char>(TypePointer << 5 | AOffset >> 8);
        AppendBigEndian(ABytes, AOffset, 1);
        break;
    case 3:
        AOffset -= 2048;
        ABytes += static_cast<char>(TypePointer << 5 | 1 << 3 | AOffset >> 16);
        AppendBigEndian(ABytes, AOffset, 2);
        break;
    case 4:
        AOffset -= 526336;
        ABytes += static_cast<char>(TypePointer << 5 | 2 << 3 | AOffset >> 24);
        AppendBigEndian(ABytes, AOffset, 3);
        break;
    default:
        ABytes += static_cast<char>(TypePointer << 5 | 3 << 3);
        AppendBigEndian(ABytes, AOffset, 4);
    }
}

// Well-formed UTF-8, as readers that decode texts strictly demand: no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view AText)
{
    const auto* Byte = reinterpret_cast<const unsigned char*>(AText.data());
    const auto* End = Byte + AText.size();
    while (Byte < End) {
        const unsigned Lead = *Byte;
        if (Lead < 0x80) {
            ++Byte;
            continue;
        }
        const int More = Lead < 0xC2 ? -1 : Lead < 0xE0 ? 1 : Lead < 0xF0 ? 2 : Lead < 0xF5 ? 3 : -1;
        if (More < 0 || End - Byte <= More)
            return false;
        const unsigned Low = Lead == 0xE0 ? 0xA0 : Lead == 0xF0 ? 0x90 : 0x80;
        const unsigned High = Lead == 0xED ? 0x9F : Lead == 0xF4 ? 0x8F : 0xBF;
        if (Byte[1] < Low || Byte[1] > High)
            return false;
        for (int I = 2; I <= More; ++I)
            if ((Byte[I] & 0xC0) != 0x80)
                return false;
        Byte += More + 1;
    }
    return true;
}

// Writes values as the data section holds them, without pointers.
class TEncoder {
public:
    explicit TEncoder(std::string& ABytes) : FBytes(ABytes) {}

    void operator()(const std::string& AText)
    {
        if (!IsUtf8(AText))
            throw EMmdbWrite("the text \"" + RepairedUtf8(AText) + "\" is not UTF-8");
        CheckSize(AText.size(), "a text");
        AppendControl(FBytes, TypeString, AText.size());
        FBytes += AText;
    }
    void operator()(std::uint16_t ANumber) { AppendUnsigned(FBytes, TypeUInt16, ANumber); }
    void operator()(std::uint32_t ANumber) { AppendUnsigned(FBytes, TypeUInt32, ANumber); }
    void operator()(std::uint64_t ANumber) { AppendUnsigned(FBytes, TypeUInt64, ANumber); }
    // A negative number takes all four bytes, as readers extend a shorter
    // one with zero bytes.
    void operator()(std::int32_t ANumber) { AppendUnsigned(FBytes, TypeInt32, static_cast<std::uint32_t>(ANumber)); }
    void operator()(double ANumber)
    {
        AppendControl(FBytes, TypeDouble, 8);
        AppendBigEndian(FBytes, std::bit_cast<std::uint64_t>(ANumber), 8);
    }
    void operator()(bool AFlag) { AppendControl(FBytes, TypeBool, AFlag ? 1 : 0); }
    void operator()(const TMmdbMap& AMap)
    {
        CheckSize(AMap.size(), "a map");
        std::vector<std::string_view> Keys;
        Keys.reserve(AMap.size());
        for (const auto& Entry : AMap)
            Keys.push_back(Entry.first);
        std::sort(Keys.begin(), Keys.end());
        if (const auto Twice = std::adjacent_find(Keys.begin(), Keys.end()); Twice != Keys.end())
            throw EMmdbWrite("a map holds the key \"" + RepairedUtf8(*Twice) + "\" twice");
        AppendControl(FBytes, TypeMap, AMap.size());
        for (const auto& [Key, Value] : AMap) {
            (*this)(Key);
            std::visit(*this, Value.Get());
        }
    }
    void operator()(const TMmdbArray& AArray)
    {
        CheckSize(AArray.size(), "an array");
        AppendControl(FBytes, TypeArray, AArray.size());
        for (const TMmdbValue& Item : AArray)
            std::visit(*this, Item.Get());
    }

private:
    static void CheckSize(std::size_t ASize, const char* AWhat)
    {
        if (ASize > MaxSize)
            throw EMmdbWrite(std::string(AWhat) + " of " + std::to_string(ASize) +
                             " is larger than the format's largest, " + std::to_string(MaxSize));
    }

    std::string& FBytes;
};

std::string Encode(const TMmdbValue& AValue)
{
    std::string Bytes;
    std::visit(TEncoder(Bytes), AValue.Get());
    return Bytes;
}

struct TControl {
    std::uint8_t Type;
    std::size_t Size;
    std::size_t PayloadAt;
};

// The control byte at APosition of bytes TEncoder wrote.
TControl ReadControl(std::string_view ABytes, std::size_t APosition)
{
    const auto Next = [&] { return static_cast<std::uint8_t>(ABytes[APosition++]); };
    const std::uint8_t First = Next();
    std::uint8_t Type = First >> 5;
    if (Type == 0)
        Type = 7 + Next();
    std::size_t Size = First & 0x1Fu;
    if (Size >= 29) {
        const int Width = static_cast<int>(Size) - 28;
        std::size_t Rest = 0;
        for (int I = 0; I < Width; ++I)
            Rest = Rest << 8 | Next();
        Size = SizeBase[Width - 1] + Rest;
    }
    return {Type, Size, APosition};
}

// Where the value at APosition of bytes TEncoder wrote ends.
std::size_t ValueEnd(std::string_view ABytes, std::size_t APosition)
{
    const TControl Control = ReadControl(ABytes, APosition);
    std::size_t Position = Control.PayloadAt;
    switch (Control.Type) {
    case TypeMap:
    case TypeArray:
        for (std::size_t I = 0; I < (Control.Type == TypeMap ? 2 : 1) * Control.Size; ++I)
            Position = ValueEnd(ABytes, Position);
        return Position;
    case TypeBool:  // its size is its value
        return Position;
    default:
        return Position + Control.Size;
    }
}

// The data section: records, and in them each text, map or array that was
// written before as a pointer to its first copy where that is shorter.
class TDataSection {
public:
    // Appends ARecord, as TEncoder wrote it; returns its offset. ARecord's
    // bytes must outlive the section.
    std::uint32_t Append(std::string_view ARecord)
    {
        const auto Offset = static_cast<std::uint32_t>(FBytes.size());
        Copy(ARecord, 0, true);
        return Offset;
    }
    const std::string& Bytes() const { return FBytes; }

private:
    std::size_t Copy(std::string_view ARecord, std::size_t APosition, bool ATop)
    {
        const TControl Control = ReadControl(ARecord, APosition);
        const std::size_t End = ValueEnd(ARecord, APosition);
        const std::string_view Value = ARecord.substr(APosition, End - APosition);
        const bool Container = Control.Type == TypeMap || Control.Type == TypeArray;
        if (!Container && Control.Type != TypeString) {
            FBytes += Value;
            return End;
        }
        // A record itself is written whole where its tree records point.
        if (const auto Earlier = FWritten.find(Value);
            !ATop && Earlier != FWritten.end() && PointerSize(Earlier->second) < Value.size()) {
            AppendPointer(FBytes, Earlier->second);
            return End;
        }
        if (Value.size() > PointerSize(0) && FBytes.size() <= 0xFFFFFFFFu)
            FWritten.emplace(Value, static_cast<std::uint32_t>(FBytes.size()));
        if (!Container) {
            FBytes += Value;
            return End;
        }
        FBytes += ARecord.substr(APosition, Control.PayloadAt - APosition);
        std::size_t Position = Control.PayloadAt;
        for (std::size_t I = 0; I < (Control.Type == TypeMap ? 2 : 1) * Control.Size; ++I)
            Position = Copy(ARecord, Position, false);
        return Position;
    }

    std::string FBytes;
    std::unordered_map<std::string_view, std::uint32_t> FWritten;  // first copies, by their bytes
};

// The address in its eight groups, for messages.
std::string AddressText(const TIPv6Address& AAddress)
{
    std::string Text;
    for (int I = 0; I < 16; I += 2) {
        char Group[8];
        std::snprintf(Group, sizeof Group, I == 0 ? "%x" : ":%x", AAddress.Bytes[I] << 8 | AAddress.Bytes[I + 1]);
        Text += Group;
    }
    return Text;
}

std::string DottedText(std::uint32_t AAddress)
{
    return std::to_string(AAddress >> 24) + "." + std::to_string(AAddress >> 16 & 0xFF) + "." +
           std::to_string(AAddress >> 8 & 0xFF) + "." + std::to_string(AAddress & 0xFF);
}

std::uint64_t BuildEpochNow()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

}  // namespace

TMmdbWriter::TMmdbWriter()
{
    FRecords.push_back(nullptr);
    // Nodes 0 to 95 lead to ::ffff:0:0/96, whose record Write points at the
    // IPv4 networks. No range is inserted over them: Insert takes what
    // covers ::ffff:0:0/96 as IPv4.
    for (int Depth = 0; Depth < IPv4Depth; ++Depth) {
        TNode Node{{LeafTag, LeafTag}};
        if (Depth + 1 < IPv4Depth)
            Node.Child[MappedFirst.Bit(Depth)] = Depth + 1;
        FNodes.push_back(Node);
    }
}

TMmdbRecord TMmdbWriter::AddRecord(const TMmdbValue& ARecord)
{
    auto [Entry, Added] = FRecordIds.try_emplace(Encode(ARecord), static_cast<std::uint32_t>(FRecords.size()));
    if (Added) {
        if (FRecords.size() >= LeafTag - 1) {
            FRecordIds.erase(Entry);
            throw EMmdbWrite("too many different records");
        }
        FRecords.push_back(&Entry->first);
    }
    return {Entry->second};
}

void TMmdbWriter::Insert(const TIPv6Address& AStart, const TIPv6Address& AEnd, TMmdbRecord ARecord)
{
    const auto Value = [](const TIPv6Address& AAddress) {
        TAddress Address{0, 0};
        for (int I = 0; I < 8; ++I) {
            Address.High = Address.High << 8 | AAddress.Bytes[I];
            Address.Low = Address.Low << 8 | AAddress.Bytes[8 + I];
        }
        return Address;
    };
    const TAddress Start = Value(AStart);
    const TAddress End = Value(AEnd);
    if (Start > End)
        throw EMmdbWrite("the range starts at " + AddressText(AStart) + ", above its end " + AddressText(AEnd));
    const std::uint32_t Leaf = LeafOf(ARecord);
    if (Start < MappedFirst)
        InsertRange(Start, std::min(End, TAddress{0, MappedFirst.Low - 1}), Leaf);
    if (Start <= MappedLast && End >= MappedFirst)
        InsertRange({0, std::max(Start, MappedFirst).Low & 0xFFFFFFFFu},
                    {0, std::min(End, MappedLast).Low & 0xFFFFFFFFu}, Leaf);
    if (End > MappedLast)
        InsertRange(std::max(Start, TAddress{0, MappedLast.Low + 1}), End, Leaf);
}

void TMmdbWriter::Insert(const TIPv6Address& AStart, const TIPv6Address& AEnd, const TMmdbValue& ARecord)
{
    Insert(AStart, AEnd, AddRecord(ARecord));
}

void TMmdbWriter::InsertIPv4(std::uint32_t AStart, std::uint32_t AEnd, TMmdbRecord ARecord)
{
    if (AStart > AEnd)
        throw EMmdbWrite("the range starts at " + DottedText(AStart) + ", above its end " + DottedText(AEnd));
    InsertRange({0, AStart}, {0, AEnd}, LeafOf(ARecord));
}

void TMmdbWriter::InsertIPv4(std::uint32_t AStart, std::uint32_t AEnd, const TMmdbValue& ARecord)
{
    InsertIPv4(AStart, AEnd, AddRecord(ARecord));
}

std::uint32_t TMmdbWriter::LeafOf(TMmdbRecord ARecord) const
{
    if (ARecord.Id >= FRecords.size())
        throw EMmdbWrite("record " + std::to_string(ARecord.Id) + " was not added to this writer");
    return LeafTag | ARecord.Id;
}

TMmdbWriter::TAddress TMmdbWriter::TAddress::WithBit(int ADepth) const
{
    TAddress Address = *this;
    (ADepth < 64 ? Address.High : Address.Low) |= std::uint64_t{1} << (63 - ADepth % 64);
    return Address;
}

TMmdbWriter::TAddress TMmdbWriter::TAddress::Cut(int ADepth, bool AOnes) const
{
    const std::uint64_t KeptHigh = ADepth >= 64 ? ~std::uint64_t{0} : ADepth == 0 ? 0 : ~std::uint64_t{0} << (64 - ADepth);
    const std::uint64_t KeptLow = ADepth <= 64 ? 0 : ~std::uint64_t{0} << (128 - ADepth);
    return AOnes ? TAddress{High | ~KeptHigh, Low | ~KeptLow} : TAddress{High & KeptHigh, Low & KeptLow};
}

void TMmdbWriter::InsertRange(TAddress AStart, TAddress AEnd, std::uint32_t ALeaf)
{
    // Straight down to the one network the range is, or to the smallest that
    // holds it, with its ends in different halves; from there along both ends.
    // The range is never all of ::/0, which holds ::ffff:0:0/96.
    const TAddress Differ{AStart.High ^ AEnd.High, AStart.Low ^ AEnd.Low};
    const int Common = Differ.High != 0  ? std::countl_zero(Differ.High)
                       : Differ.Low != 0 ? 64 + std::countl_zero(Differ.Low)
                                         : 128;
    const bool OneNetwork = AStart == AStart.Cut(Common, false) && AEnd == AEnd.Cut(Common, true);
    const int Depth = OneNetwork ? Common - 1 : Common;
    std::uint32_t Node = 0;
    for (int Level = 0; Level < Depth; ++Level) {
        std::uint32_t Child = FNodes[Node].Child[AStart.Bit(Level)];
        if (Child & LeafTag) {
            if (Child == ALeaf)
                return;  // inside a network with this record already
            Child = Split(Node, AStart.Bit(Level));
        }
        Node = Child;
    }
    if (OneNetwork)
        FNodes[Node].Child[AStart.Bit(Depth)] = ALeaf;
    else
        Fill(Node, Depth, AStart.Cut(Depth, false), AStart, AEnd, ALeaf);
}

std::uint32_t TMmdbWriter::Split(std::uint32_t ANode, int ABit)
{
    if (FNodes.size() >= LeafTag)
        throw EMmdbWrite("too many networks");
    const std::uint32_t Leaf = FNodes[ANode].Child[ABit];
    FNodes.push_back({{Leaf, Leaf}});
    const auto Child = static_cast<std::uint32_t>(FNodes.size() - 1);
    FNodes[ANode].Child[ABit] = Child;
    return Child;
}

void TMmdbWriter::Fill(std::uint32_t ANode, int ADepth, TAddress ABase, TAddress AStart, TAddress AEnd,
                       std::uint32_t ALeaf)
{
    for (int Bit = 0; Bit < 2; ++Bit) {
        const TAddress First = Bit == 0 ? ABase : ABase.WithBit(ADepth);
        const TAddress Last = First.Cut(ADepth + 1, true);
        if (Last < AStart || First > AEnd)
            continue;
        // A range never covers all of a node that leads to ::ffff:0:0/96.
        if (AStart <= First && Last <= AEnd) {
            FNodes[ANode].Child[Bit] = ALeaf;
            continue;
        }
        std::uint32_t Child = FNodes[ANode].Child[Bit];
        if (Child & LeafTag) {
            if (Child == ALeaf)
                continue;
            Child = Split(ANode, Bit);
        }
        Fill(Child, ADepth + 1, First, AStart, AEnd, ALeaf);
    }
}

std::uint32_t TMmdbWriter::Place(std::uint32_t ANode, std::vector<std::uint32_t>& APlaces,
                                 std::uint32_t& ACount) const
{
    std::uint32_t Children[2];
    for (int Bit = 0; Bit < 2; ++Bit) {
        const std::uint32_t Child = FNodes[ANode].Child[Bit];
        Children[Bit] = Child & LeafTag ? Child : Place(Child, APlaces, ACount);
    }
    if (ANode >= IPv4Depth && Children[0] == Children[1] && (Children[0] & LeafTag)) {
        APlaces[ANode] = Children[0];
        return Children[0];
    }
    APlaces[ANode] = ACount++;
    return ANode;
}

std::string TMmdbWriter::Write(const TMmdbMetadata& AMetadata) const
{
    // Each node reached from the root: the leaf it merges into, its halves
    // having one record, or its place in post-order. Numbered in the reverse
    // of that order, a node comes before the nodes below it, the root first.
    std::vector<std::uint32_t> Places(FNodes.size(), LeafTag);
    std::uint32_t NodeCount = 0;
    Place(0, Places, NodeCount);
    const auto Resolve = [&](std::uint32_t AChild) {
        if (AChild & LeafTag)
            return AChild;
        const std::uint32_t Place = Places[AChild];
        return Place & LeafTag ? Place : NodeCount - 1 - Place;
    };
    std::uint32_t IPv4 = 0;
    for (int Depth = 0; Depth < IPv4Depth && !(IPv4 & LeafTag); ++Depth)
        IPv4 = FNodes[IPv4].Child[0];
    IPv4 = Resolve(IPv4);
    // The node that leads to ::ffff:0:0/96 by its right record.
    constexpr std::uint32_t MappedParent = IPv4Depth - 1;

    TDataSection Data;
    std::vector<std::uint32_t> Offsets(FRecords.size(), Unwritten);
    for (std::uint32_t Node = 0; Node < FNodes.size(); ++Node) {
        if (Places[Node] & LeafTag)
            continue;
        for (const std::uint32_t Child : FNodes[Node].Child) {
            const std::uint32_t Resolved = Resolve(Child);
            const std::uint32_t Id = Resolved & ~LeafTag;
            if ((Resolved & LeafTag) && Id != 0 && Offsets[Id] == Unwritten)
                Offsets[Id] = Data.Append(*FRecords[Id]);
        }
    }

    // Every record's value, a node, no record or a data offset, is below Reach.
    const std::uint64_t Reach = std::uint64_t{NodeCount} + DataSeparatorSize + Data.Bytes().size();
    int RecordSize = AMetadata.RecordSize;
    if (RecordSize == 0)
        RecordSize = Reach <= (std::uint64_t{1} << 24) ? 24 : Reach <= (std::uint64_t{1} << 28) ? 28 : 32;
    if (RecordSize != 24 && RecordSize != 28 && RecordSize != 32)
        throw EMmdbWrite("the record size is " + std::to_string(RecordSize) + " bits, not 24, 28 or 32");
    if (Reach > (std::uint64_t{1} << RecordSize))
        throw EMmdbWrite("the database's " + std::to_string(NodeCount) + " nodes and " +
                         std::to_string(Data.Bytes().size()) + " bytes of records do not fit " +
                         std::to_string(RecordSize) + "-bit records");

    const TMmdbValue Metadata = TMmdbValue::Map({
        {"binary_format_major_version", TMmdbValue::UInt16(2)},
        {"binary_format_minor_version", TMmdbValue::UInt16(0)},
        {"build_epoch", TMmdbValue::UInt64(AMetadata.BuildEpoch.value_or(BuildEpochNow()))},
        {"database_type", TMmdbValue::String(AMetadata.DatabaseType)},
        {"description", TMmdbValue::Map([&] {
             TMmdbMap Texts;
             for (const auto& [Language, Text] : AMetadata.Description)
                 Texts.emplace_back(Language, TMmdbValue::String(Text));
             return Texts;
         }())},
        {"ip_version", TMmdbValue::UInt16(6)},
        {"languages", TMmdbValue::Array([&] {
             TMmdbArray Languages;
             for (const std::string& Language : AMetadata.Languages)
                 Languages.push_back(TMmdbValue::String(Language));
             return Languages;
         }())},
        {"node_count", TMmdbValue::UInt32(NodeCount)},
        {"record_size", TMmdbValue::UInt16(static_cast<std::uint16_t>(RecordSize))},
    });
    const std::string MetadataBytes = Encode(Metadata);
    if (MetadataMarker.size() + MetadataBytes.size() > MetadataReach)
        throw EMmdbWrite("the metadata takes " + std::to_string(MetadataBytes.size()) +
                         " bytes, more than readers look through");

    const auto RecordValue = [&](std::uint32_t AResolved) -> std::uint32_t {
        if (!(AResolved & LeafTag))
            return AResolved;
        const std::uint32_t Id = AResolved & ~LeafTag;
        return Id == 0 ? NodeCount : static_cast<std::uint32_t>(NodeCount + DataSeparatorSize + Offsets[Id]);
    };
    const std::size_t NodeSize = RecordSize / 4;  // two records
    const std::size_t TreeSize = NodeSize * NodeCount;
    std::string File;
    File.reserve(TreeSize + DataSeparatorSize + Data.Bytes().size() + MetadataMarker.size() +
                 MetadataBytes.size());
    File.resize(TreeSize);
    for (std::uint32_t Node = 0; Node < FNodes.size(); ++Node) {
        if (Places[Node] & LeafTag)
            continue;
        const std::uint32_t Left = RecordValue(Resolve(FNodes[Node].Child[0]));
        const std::uint32_t Right = RecordValue(Node == MappedParent ? IPv4 : Resolve(FNodes[Node].Child[1]));
        auto* Bytes = reinterpret_cast<unsigned char*>(File.data()) + NodeSize * Resolve(Node);
        const auto Put = [&](std::size_t AAt, std::uint32_t AValue, int AWidth) {
            for (int I = 0; I < AWidth; ++I)
                Bytes[AAt + I] = static_cast<unsigned char>(AValue >> (8 * (AWidth - 1 - I)));
        };
        if (RecordSize == 28) {
            Put(0, Left, 3);
            Bytes[3] = static_cast<unsigned char>((Left >> 24) << 4 | (Right >> 24));
            Put(4, Right, 3);
        } else {
            Put(0, Left, RecordSize / 8);
            Put(RecordSize / 8, Right, RecordSize / 8);
        }
    }
    File.append(DataSeparatorSize, '\0');
    File += Data.Bytes();
    File += MetadataMarker;
    File += MetadataBytes;
    return File;
}

void TMmdbWriter::Save(const std::string& AFile, const TMmdbMetadata& AMetadata) const
{
    WriteOutputFile(AFile, Write(AMetadata));
}

}  // namespace Tessarune
