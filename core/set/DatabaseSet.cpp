/*
 * Opens each named file as an MMDB or QQWry database, choosing by what TMmdbDatabase::Holds finds
 * in its bytes, and gathers the members into a set that answers each address from the first member
 * holding a range for it. A regular file is read through its own stream, or, for QQWry on demand,
 * handed to the database to keep. Anything else is first copied into memory. EQQWry and EMmdb
 * errors get the file's name before they pass on. ReadAddress treats a text as IPv6 only when some
 * member holds IPv6.
 */
#include "set/DatabaseSet.h"

#include <stdexcept>

#include "address/AddressText.h"

namespace Tessarune {

namespace {

#ifdef _WIN32
// Splits the lists SplitDatabaseList reads.
constexpr char PathListSeparator = ';';
#else
constexpr char PathListSeparator = ':';
#endif

}  // namespace

namespace {

// The database AStream holds, as its bytes say.
void OpenStream(TStream& AStream, std::string_view AMark, TSetMember& AMember)
{
    if (TMmdbDatabase::Holds(AStream)) {
        AMember.Mmdb = std::make_shared<const TMmdbDatabase>(AStream);
    } else {
        // The QQWry reader must start from offset 0, so the stream is rewound after Holds has read
        // it.
        AStream.Seek(0);
        AMember.QQWry = std::make_shared<const TQQWryDatabase>(AStream, AMark);
    }
}

// The same, a QQWry file read on demand.
void OpenStreamOnDemand(std::unique_ptr<TFileStream> AStream, std::string_view AMark, TSetMember& AMember)
{
    // For an MMDB file the stream is only borrowed, and AStream closes it when this returns; only
    // a QQWry database takes it over.
    if (TMmdbDatabase::Holds(*AStream))
        AMember.Mmdb = std::make_shared<const TMmdbDatabase>(*AStream);
    else
        AMember.QQWry = std::make_shared<const TQQWryDatabase>(std::move(AStream), AMark);
}

}  // namespace

TSetMember TSetMember::Open(const std::string& AFile, std::string_view AMark, TReading AReading)
{
    // The mark is checked before any file is opened.
    CheckPublisherMark(AMark);
    // File keeps the name as given, for Member.File and for errors, while the stream opens the
    // expanded path.
    const std::string File = AFile.empty() ? std::string(DefaultDatabaseName) : AFile;
    auto OwnStream = std::make_unique<TFileStream>(ExpandFileName(File));
    // Kept because OwnStream may be moved away below; Regular() is read before that move happens.
    TFileStream& Stream = *OwnStream;
    TSetMember Member;
    Member.File = File;
    try {
        if (Stream.Regular() && AReading == TReading::OnDemand) {
            OpenStreamOnDemand(std::move(OwnStream), AMark, Member);
        } else if (Stream.Regular()) {
            OpenStream(Stream, AMark, Member);
        } else {
            // A pipe is read once: its end, which tells the kind, comes last.
            const TStreamBytes Bytes(Stream);
            // A memory copy can be rewound, which OpenStream needs after Holds has read it.
            TMemoryStream Memory(std::string(Bytes.View()));
            OpenStream(Memory, AMark, Member);
        }
    } catch (EQQWry& Error) {
        Error.SetFile(File);
        throw;
    } catch (EMmdb& Error) {
        Error.SetFile(File);
        throw;
    }
    return Member;
}

std::string TSetMember::Publisher() const
{
    // Open sets exactly one of QQWry and Mmdb, so Mmdb is dereferenced only when QQWry is empty.
    return QQWry ? QQWry->Author() : Mmdb->Description();
}

std::string TSetMember::Edition() const
{
    return QQWry ? QQWry->DateTime() : Mmdb->BuildTime("%Y-%m-%d");
}

TDatabaseSet::TDatabaseSet(std::vector<TSetMember> AMembers) : FMembers(std::move(AMembers))
{
    if (FMembers.empty())
        throw std::invalid_argument("a database set needs a database");
    // Only an MMDB member can make the set hold IPv6; QQWry members never count.
    for (const TSetMember& Member : FMembers)
        FHoldsIPv6 = FHoldsIPv6 || (Member.Mmdb && Member.Mmdb->HoldsIPv6());
    // For a single MMDB member, get() returns nullptr, so FOnlyQQWry stays null.
    if (FMembers.size() == 1)
        FOnlyQQWry = FMembers.front().QQWry.get();
}

// A set of one member with an empty File name.
TDatabaseSet::TDatabaseSet(std::shared_ptr<const TQQWryDatabase> ADatabase)
    : TDatabaseSet(std::vector<TSetMember>{TSetMember{{}, std::move(ADatabase), nullptr}})
{
}

// Members are tried in order, and the first whose lookup succeeds is returned. Its kind tells the
// caller whether AQQWry or AMmdb holds the answer.
const TSetMember* TDatabaseSet::Lookup(std::uint32_t AAddress, TQQWryLocation& AQQWry, TMmdbLocation& AMmdb) const
{
    for (const TSetMember& Member : FMembers)
        if (Member.QQWry ? Member.QQWry->Lookup(AAddress, AQQWry) : Member.Mmdb->Lookup(AAddress, AMmdb))
            return &Member;
    return nullptr;
}

const TSetMember* TDatabaseSet::Lookup(const TIPv6Address& AAddress, TQQWryLocation& AQQWry,
                                       TMmdbLocation& AMmdb) const
{
    // An IPv4-mapped address goes to the IPv4 lookup, where QQWry members can answer it too. Any
    // other IPv6 address is tried on MMDB members alone.
    if (std::uint32_t IPv4 = 0; IPv4Mapped(AAddress, IPv4))
        return Lookup(IPv4, AQQWry, AMmdb);
    for (const TSetMember& Member : FMembers)
        if (Member.Mmdb && Member.Mmdb->Lookup(AAddress, AMmdb))
            return &Member;
    return nullptr;
}

TDatabaseSet::TAddressKind TDatabaseSet::ReadAddress(std::string_view AText, std::uint32_t& AIPv4,
                                                     TIPv6Address& AIPv6) const
{
    // No IPv4 text holds a colon, and every IPv6 text does.
    const bool Colon = AText.find(':') != std::string_view::npos;
    if (!Colon && StrToIP(AText, AIPv4))
        return TAddressKind::IPv4;
    if (Colon && FHoldsIPv6 && LineIPv6(AText, AIPv6))
        return TAddressKind::IPv6;
    return TAddressKind::None;
}

std::shared_ptr<const TDatabaseSet> TDatabaseSet::Open(const std::vector<std::string>& AFiles, std::string_view AMark,
                                                       TReading AReading)
{
    std::vector<TSetMember> Members;
    for (const std::string& File : AFiles)
        Members.push_back(TSetMember::Open(File, AMark, AReading));
    // With no files named, the default database is opened once.
    if (Members.empty())
        Members.push_back(TSetMember::Open({}, AMark, AReading));
    return std::make_shared<const TDatabaseSet>(std::move(Members));
}

bool IsMmdbFile(const std::string& AFile)
{
    try {
        TFileStream Stream(ExpandFileName(AFile));
        return TMmdbDatabase::Holds(Stream);
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> SplitDatabaseList(std::string_view AList)
{
    std::vector<std::string> Files;
    while (!AList.empty()) {
        // With no separator, find gives npos and min clamps End to the rest's size. For "a::b":
        // "a" is taken and 2 chars removed; the empty path is skipped and 1 removed; then "b" is
        // taken, and removing min(2,1) empties the list.
        const std::size_t End = std::min(AList.find(PathListSeparator), AList.size());
        if (End > 0)
            Files.emplace_back(AList.substr(0, End));
        AList.remove_prefix(std::min(End + 1, AList.size()));
    }
    return Files;
}

}  // namespace Tessarune
