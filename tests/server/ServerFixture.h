// A small database set built in memory for the server's tests: a QQWry file
// of a few IPv4 ranges and an MMDB file of one IPv6 network.
#pragma once

#include <memory>
#include <string>

#include "base/Stream.h"
#include "mmdb/MmdbWriter.h"
#include "qqwry/QQWryBuilder.h"
#include "set/DatabaseSet.h"

namespace Tessarune {

// ALocal tells sets apart: the local text of 1.0.0.0/24.
inline std::string SmallQQWry(const std::string& ALocal = " 测试网")
{
    TQQWryBuilder Builder("Tessarune tests", "2026年01月02日");
    Builder.Add(0x01000000u, 0x010000FFu, "澳大利亚", ALocal, 1);
    Builder.Add(0x0A000000u, 0x0AFFFFFFu, "局域网", " 办公网", 2);
    return Builder.Build();
}

inline std::shared_ptr<const TDatabaseSet> SmallSet(const std::string& ALocal = " 测试网")
{
    TMemoryStream QQWryBytes(SmallQQWry(ALocal));
    auto QQWry = std::make_shared<const TQQWryDatabase>(QQWryBytes);

    TMmdbWriter Writer;
    TIPv6Address Start;
    TIPv6Address End;
    StrToIPv6("2001:db8::", Start);
    StrToIPv6("2001:db8::ffff", End);
    Writer.Insert(Start, End,
                  TMmdbValue::Map({{"country", TMmdbValue::Map({{"names", TMmdbValue::Map({{"zh-CN", TMmdbValue::String("文档")}})}})}}));
    TMmdbMetadata Metadata;
    Metadata.Description = {{"en", "Tessarune tests"}};
    Metadata.BuildEpoch = 1767225600;
    TMemoryStream MmdbBytes(Writer.Write(Metadata));
    auto Mmdb = std::make_shared<const TMmdbDatabase>(MmdbBytes);

    return std::make_shared<const TDatabaseSet>(
        std::vector<TSetMember>{{"/srv/QQWry.dat", QQWry, nullptr}, {"/srv/Tessarune.mmdb", nullptr, Mmdb}});
}

}  // namespace Tessarune
