#include "qqwry/QQWry.h"

#include "qqwry/QQWryLayout.h"

namespace Tessarune {

// ---- TQQWry ----------------------------------------------------------------

TQQWry::TQQWry(TStream& AStream, std::string_view AMark)
    : TQQWry(std::make_shared<const TQQWryDatabase>(AStream, AMark))
{
}

TQQWry::TQQWry(std::shared_ptr<const TQQWryDatabase> ADatabase)
    : FDatabase(std::move(ADatabase)), FCursor(FDatabase->Tables())
{
}

TQQWry::~TQQWry() = default;

bool TQQWry::Find(const std::string& AIP, std::string& AAddress)
{
    AAddress.clear();
    std::uint32_t IP = 0;
    if (!StrToIP(AIP, IP) || !FCursor.FindIP(IP))
        return false;
    if (FCursor.Decoded)
        AAddress = FCursor.Decoded->Location();
    else
        JoinLocation(FCursor.Country, FCursor.Local, Mark(), AAddress);
    return true;
}

bool TQQWry::Seek(std::uint32_t ARecIndex)
{
    if (ARecIndex >= RecCount())
        return false;
    FCursor.ReadRecord(ARecIndex);
    return true;
}

std::string TQQWry::Country() const
{
    return RemovePublisherMark(FCursor.Country, Mark());
}

std::string TQQWry::Local() const
{
    return RemovePublisherMark(FCursor.Local, Mark());
}

std::string TQQWry::Author()
{
    LoadVersionInfo();
    return FAuthor;
}

std::string TQQWry::DateTime()
{
    LoadVersionInfo();
    return FDateTime;
}

void TQQWry::LoadVersionInfo()
{
    if (!FAuthor.empty() || !FDateTime.empty())
        return;
    FCursor.ReadRecord(RecCount());
    FDateTime = FCursor.Local.substr(0, FCursor.Local.find(Layout::EditionSuffix));
    FAuthor = FCursor.Country;
}

// ---- TQQWryFile ------------------------------------------------------------

Detail::TQQWryFileStream::TQQWryFileStream(const std::string& AFile)
    : FFile(ExpandFileName(AFile.empty() ? std::string(DefaultDatabaseName) : AFile)),
      FStream(std::make_unique<TFileStream>(FFile))
{
}

TQQWryFile::TQQWryFile(const std::string& AFile, std::string_view AMark)
    : TQQWryFileStream(AFile), TQQWry(*TQQWryFileStream::FStream, AMark)
{
}

TQQWryFile::~TQQWryFile() = default;

}  // namespace Tessarune
