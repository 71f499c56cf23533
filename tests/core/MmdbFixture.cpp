// tessarune-mmdb-fixture FOLDER: writes the databases that
// mmdb_python_test.py reads, the same ranges in each: small-24.mmdb, and
// large-28.mmdb and large-32.mmdb, whose first record, a text of 16 MiB,
// puts the others past what 24 bits reach.
#include <arpa/inet.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "mmdb/MmdbWriter.h"

namespace {

using namespace Tessarune;

std::uint32_t IPv4(unsigned A, unsigned B, unsigned C, unsigned D)
{
    return (A << 24) | (B << 16) | (C << 8) | D;
}

TIPv6Address IPv6(const char* AText)
{
    TIPv6Address Address;
    inet_pton(AF_INET6, AText, Address.Bytes.data());
    return Address;
}

void Fill(TMmdbWriter& AWriter)
{
    const TMmdbRecord Beijing = AWriter.AddRecord(TMmdbValue::Map({
        {"country", TMmdbValue::String("中国")},
        {"city", TMmdbValue::String("北京")},
        {"code", TMmdbValue::UInt16(86)},
    }));
    AWriter.InsertIPv4(IPv4(1, 2, 3, 0), IPv4(1, 2, 3, 255), Beijing);
    AWriter.InsertIPv4(IPv4(5, 6, 7, 8), IPv4(5, 6, 7, 8), Beijing);
    AWriter.InsertIPv4(IPv4(10, 0, 0, 5), IPv4(10, 0, 1, 3),
                       TMmdbValue::Map({{"country", TMmdbValue::String("局域网")}}));
    AWriter.Insert(IPv6("2001:db8::"), IPv6("2001:db8::ffff:ffff"),
                   TMmdbValue::Map({{"country", TMmdbValue::String("Documentation")},
                                    {"long", TMmdbValue::String(std::string(70000, 'x'))}}));
    TMmdbMap Many;
    for (int I = 0; I < 300; ++I)
        Many.emplace_back(std::string("k").append(std::to_string(I)), TMmdbValue::UInt32(static_cast<std::uint32_t>(I)));
    AWriter.Insert(IPv6("2001:db8:1::1"), IPv6("2001:db8:1::1"),
                   TMmdbValue::Map({
                       {"text", TMmdbValue::String("Zürich, 瑞士")},
                       {"u16", TMmdbValue::UInt16(65535)},
                       {"u32", TMmdbValue::UInt32(4294967295u)},
                       {"u64", TMmdbValue::UInt64(18446744073709551615u)},
                       {"i32", TMmdbValue::Int32(-2147483647 - 1)},
                       {"small", TMmdbValue::Int32(200)},
                       {"double", TMmdbValue::Double(-1.5)},
                       {"yes", TMmdbValue::Bool(true)},
                       {"no", TMmdbValue::Bool(false)},
                       {"list", TMmdbValue::Array({TMmdbValue::UInt32(1), TMmdbValue::String("two"),
                                                   TMmdbValue::Map({{"three", TMmdbValue::UInt16(3)}})})},
                       {"empty", TMmdbValue::Map({})},
                       {"many", TMmdbValue::Map(Many)},
                   }));
}

void WriteDatabase(const std::string& AFile, bool ALarge, int ARecordSize)
{
    TMmdbWriter Writer;
    if (ALarge)
        Writer.InsertIPv4(IPv4(0, 0, 0, 1), IPv4(0, 0, 0, 1), TMmdbValue::String(std::string(1 << 24, 'L')));
    Fill(Writer);
    TMmdbMetadata Metadata;
    Metadata.DatabaseType = "Tessarune-Test-Places";
    Metadata.Description = {{"en", "Places for tests"}, {"zh-CN", "测试用的地点"}};
    Metadata.Languages = {"zh-CN", "en"};
    Metadata.BuildEpoch = 1767225600;
    Metadata.RecordSize = ARecordSize;
    Writer.Save(AFile, Metadata);
}

}  // namespace

int main(int AArgc, char** AArgs)
{
    if (AArgc != 2) {
        std::fprintf(stderr, "usage: tessarune-mmdb-fixture FOLDER\n");
        return 2;
    }
    try {
        const std::string Folder = AArgs[1];
        std::filesystem::create_directories(Folder);
        WriteDatabase(Folder + "/small-24.mmdb", false, 0);
        WriteDatabase(Folder + "/large-28.mmdb", true, 0);
        WriteDatabase(Folder + "/large-32.mmdb", true, 32);
    } catch (const std::exception& Error) {
        std::fprintf(stderr, "tessarune-mmdb-fixture: %s\n", Error.what());
        return 1;
    }
    return 0;
}
