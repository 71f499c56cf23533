// Writes the seed corpora of the fuzz targets into FOLDER/TARGET: databases
// made with TQQWryBuilder (texts shared through redirects, as published
// files share them), copies of them damaged by hand, address lines, log
// lines and CSV rows as the commands' tests feed them, texts with control
// characters.
//
// Usage: fuzz-seeds FOLDER
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "address/IPv6Text.h"
#include "mmdb/MmdbWriter.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryBuilder.h"

using namespace Tessarune;
using namespace std::string_literals;

namespace {

struct TRow {
    std::uint32_t StartIP;
    std::uint32_t EndIP;
    std::string_view Country;
    std::string_view Local;
};

std::string Database(const std::vector<TRow>& ARows)
{
    TQQWryBuilder Builder("Tessarune seeds", "2024年1月1日");
    std::size_t Line = 0;
    for (const TRow& Row : ARows)
        Builder.Add(Row.StartIP, Row.EndIP, Row.Country, Row.Local, ++Line);
    return Builder.Build();
}

// A few ranges whose whole locations, countries and locals repeat.
std::string SmallDatabase()
{
    static const std::string BlankAndMark = " " + std::string(PublisherMark);
    return Database({
        {0x01000000u, 0x01FFFFFFu, "澳大利亚", PublisherMark},
        {0x0A000000u, 0x0AFFFFFFu, "局域网", "内部网络 测试"},
        {0x7F000000u, 0x7FFFFFFFu, "回环网络", BlankAndMark},
        {0xC0A80000u, 0xC0A8FFFFu, "局域网", "内部网络 测试"},
        {0xDF050000u, 0xDF05FFFFu, "中国", "北京 电信"},
        {0xDF060000u, 0xDF06FFFFu, "中国", "上海 联通"},
        {0xDF070000u, 0xDF07FFFFu, "美国", "北京 电信"},
    });
}

// Many small ranges over few texts.
std::string LargerDatabase()
{
    static const std::string_view Countries[] = {"中国", "日本", "韩国", "美国", "IANA"};
    static const std::string_view Locals[] = {"电信", "联通", "", PublisherMark, "移动"};
    std::vector<TRow> Rows;
    for (std::uint32_t I = 0; I < 60; ++I)
        Rows.push_back({0x0B000000u + I * 0x100u, 0x0B000000u + I * 0x100u + 0x7Fu, Countries[I % 5],
                        Locals[(I / 2) % 5]});
    return Database(Rows);
}

void Put(std::string& ABytes, std::size_t AOffset, std::uint32_t AValue, int AWidth)
{
    for (int I = 0; I < AWidth; ++I)
        ABytes[AOffset + I] = static_cast<char>((AValue >> (8 * I)) & 0xFFu);
}

std::uint32_t Get(const std::string& ABytes, std::size_t AOffset, int AWidth)
{
    std::uint32_t Value = 0;
    for (int I = 0; I < AWidth; ++I)
        Value |= std::uint32_t(static_cast<unsigned char>(ABytes[AOffset + I])) << (8 * I);
    return Value;
}

// A reader input: the length of the text, the text, the database.
std::string ReaderInput(std::string_view AText, const std::string& ADatabase)
{
    std::string Input;
    Input += static_cast<char>(AText.size() & 0xFF);
    Input += static_cast<char>(AText.size() >> 8);
    Input += AText;
    Input += ADatabase;
    return Input;
}

// IPv4 and IPv6 ranges with records of the schemas a lookup reads.
std::string SmallMmdbDatabase()
{
    TMmdbWriter Writer;
    const auto Names = [](const char* AName) {
        return TMmdbValue::Map({{"names", TMmdbValue::Map({{"zh-CN", TMmdbValue::String(AName)}})}});
    };
    Writer.InsertIPv4(0x01000000, 0x01FFFFFF,
                      TMmdbValue::Map({{"country", Names("澳大利亚")},
                                       {"tessarune", TMmdbValue::Map({{"local", TMmdbValue::String(" 一城")}})}}));
    Writer.InsertIPv4(0x08080800, 0x080808FF, TMmdbValue::Map({{"country_code", TMmdbValue::String("US")}}));
    TIPv6Address Start, End;
    StrToIPv6("2001:db8::", Start);
    StrToIPv6("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", End);
    Writer.Insert(Start, End,
                  TMmdbValue::Map({{"subdivisions", TMmdbValue::Array({Names("福建")})},
                                   {"autonomous_system_organization", TMmdbValue::String("Tsr")},
                                   {"n", TMmdbValue::Double(1.5)}}));
    TMmdbMetadata Metadata;
    Metadata.BuildEpoch = 0;
    return Writer.Write(Metadata);
}

void Write(const std::filesystem::path& AFile, const std::string& ABytes)
{
    std::ofstream Output(AFile, std::ios::binary | std::ios::trunc);
    Output.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
    if (!Output)
        throw std::runtime_error("cannot write " + AFile.string());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz-seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path Folder(argv[1]);
    const std::filesystem::path Reader = Folder / "fuzz-reader";
    const std::filesystem::path Cli = Folder / "fuzz-cli";
    const std::filesystem::path LinesTarget = Folder / "fuzz-lines";
    const std::filesystem::path Texts = Folder / "fuzz-texts";
    const std::filesystem::path Index = Folder / "fuzz-index";
    const std::filesystem::path Mmdb = Folder / "fuzz-mmdb";
    const std::filesystem::path Server = Folder / "fuzz-server";
    for (const auto& Target : {Reader, Cli, LinesTarget, Texts, Index, Mmdb, Server})
        std::filesystem::create_directories(Target);

    const std::string_view Lines =
        "1.2.3.4\n10.0.0.1\r\n\n192.168.1.1\n223.5.1.1\n223.7.255.255\n 127 . 0 . 0 . 1 \n"
        "$7f000001\n0x0b000105\n11.0.40.1\n255.255.255.255\n0.0.0.0\n1.2.3\nabc\n";
    const std::string Small = SmallDatabase();
    const std::string Larger = LargerDatabase();
    Write(Reader / "seed-small", ReaderInput(Lines, Small));
    Write(Reader / "seed-larger", ReaderInput(Lines, Larger));
    Write(Reader / "seed-no-text", ReaderInput("", Small));

    // Damaged by hand.
    Write(Reader / "seed-truncated-index", ReaderInput(Lines, Small.substr(0, Small.size() - 10)));
    Write(Reader / "seed-truncated-records", ReaderInput(Lines, Small.substr(0, 40)));
    std::string Damaged = Small;
    Put(Damaged, 0, static_cast<std::uint32_t>(Damaged.size() + 100), 4);  // first index past the end
    Write(Reader / "seed-index-past-end", ReaderInput(Lines, Damaged));
    Damaged = Small;
    Put(Damaged, 4, Get(Small, 0, 4) - 7, 4);  // last index below the first
    Write(Reader / "seed-index-reversed", ReaderInput(Lines, Damaged));
    Damaged = Small;
    Put(Damaged, 12, 0x01, 1);  // the first record's location redirects to itself
    Put(Damaged, 13, 12, 3);
    Write(Reader / "seed-redirect-loop", ReaderInput(Lines, Damaged));
    Damaged = Larger;
    const std::uint32_t FirstIndex = Get(Larger, 0, 4);
    Put(Damaged, FirstIndex + 7 * 3 + 4, static_cast<std::uint32_t>(Larger.size() - 2), 3);
    Write(Reader / "seed-record-past-end", ReaderInput(Lines, Damaged));

    Write(Cli / "seed-lookup", std::string(Lines));
    Write(Cli / "seed-pack",
          "1.0.0.0,1.255.255.255,澳大利亚," + std::string(PublisherMark) + "\n"
          "10.0.0.0,10.255.255.255,局域网,\"内部网络 测试\"\n"
          "127.0.0.0,127.255.255.255,回环网络,\"a \"\"quoted\"\", text\"\n"
          "192.168.0.0,192.168.255.255,局域网,内部网络 测试\n"
          "223.5.0.0,223.5.255.255,中国,北京 电信\r\n"
          "223.6.0.0,223.6.255.255,中国,\"多行\n文本\"\n");
    Write(Cli / "seed-pack-unsorted",
          "10.0.0.0,10.255.255.255,a,b\n1.0.0.0,1.255.255.255,c,d\n");
    Write(Cli / "seed-pack-malformed", "1.0.0.0,1.0.0.9,\"open,x\n2.0.0.0,bad,c\n");
    Write(Cli / "seed-pack-spreadsheet",
          "\xEF\xBB\xBFstart,end,country,local\r\n1.0.0.0,1.0.0.255,A,\r\n2.0.0.0,2.0.0.255,B, b\r\n");
    Write(Cli / "seed-pack-not-utf8", "1.0.0.0,1.0.0.255,\xD6\xD0,\n2.0.0.0,2.0.0.255,B,\n");
    // What the commands' tests feed them: log lines for annotate and
    // summary, rows with control characters and invisible ones for pack.
    Write(Cli / "seed-access-log",
          "1.0.0.1 - - [17/Jun/2026:10:00:00 +0800] \"GET /a.html HTTP/1.1\" 200 512\n"
          "from [8.8.8.8]:53 and 9.9.9.9, via ::ffff:114.114.114.114.\r\n\n"
          "no address: 1.2.3.4.5 311.2.3.4 1.0.0.256\r\nlast 1.0.0.2");
    Write(Cli / "seed-ipv6-log",
          "2001:db8::1 - - [17/Jun/2026:10:00:00 +0800] \"GET http://[fe80::1%eth0]:80/ HTTP/1.1\"\n"
          "X-Forwarded-For: 2001:db8::2, 198.51.100.7,::ffff:1.2.3.4 00:1a:2b:3c:4d:5e std::string\n");
    Write(Cli / "seed-byte-order-mark", "\xEF\xBB\xBF" "8.8.8.8\n\xEF\xBB\xBF" "8.8.8.8\n");
    Write(Cli / "seed-pack-controls", "1.0.0.0,1.0.0.255,A\x1b[31m,\"a\rb\"\n2.0.0.0,2.0.0.1,B\tC,\n");
    Write(Cli / "seed-pack-invisible", "1.0.0.0,1.0.0.255,A\xe2\x80\x8bZ,a\xc2\xad\n2.0.0.0,2.0.0.1,B,\xef\xbb\xbf\n");

    // Lines in blocks of a few bytes: the first byte is the block size.
    Write(LinesTarget / "seed-short-lines", "\x03" + std::string(Lines));
    Write(LinesTarget / "seed-long-line", "\x01" + std::string(300, '7') + "\r\n\n" + std::string(100, '.') + "x");
    Write(LinesTarget / "seed-byte-order-mark", std::string("\x05\xEF\xBB\xBF") + "1.2.3.4\n\xEF\xBB\xBF");

    // Texts with control characters: the country, a 0 byte, the local text.
    Write(Texts / "seed-escape", "A\x1b[31m\0x\ny\tz"s);
    Write(Texts / "seed-breaks", "\r\n\x7f\0\x0b\x0c\x1b]0;t\x07"s);
    Write(Texts / "seed-plain", "中国\0 北京 电信"s);
    Write(Texts / "seed-ipv6", "2001:DB8:0:0:1::1"s);
    Write(Texts / "seed-ipv6-zone", "::ffff:1.2.3.4%eth0"s);

    // Databases whose index reaches to the file's end, or past it by a byte.
    Write(Index / "seed-small-at-end", std::string("\x05\x08") + Small);
    Write(Index / "seed-larger-past-end", std::string("\x0e\x09") + Larger);
    // MMDB files as pack writes them, after two addresses to look up.
    const std::string Addresses = "\x02" + std::string("\x01\x02\x03\x04") + std::string(12, '\0') +
                                  std::string("\x20\x01\x0d\xb8") + std::string(11, '\0') + "\x01";
    const std::string SmallMmdb = SmallMmdbDatabase();
    Write(Mmdb / "seed-small", Addresses + SmallMmdb);
    Write(Mmdb / "seed-no-addresses", "\x00" + SmallMmdb);
    Write(Mmdb / "seed-tree-cut", Addresses + SmallMmdb.substr(40));
    Write(Mmdb / "seed-metadata-cut", Addresses + SmallMmdb.substr(0, SmallMmdb.size() - 30));

    // Requests of one connection, one after the other.
    const std::string Host = "Host: lookup.tessarune.test\r\n";
    Write(Server / "seed-gets", "GET /v1/lookup?ip=1.0.0.1 HTTP/1.1\r\n" + Host + "\r\n"
                                "GET /v1/lookup/2001%3Adb8%3A%3A1 HTTP/1.1\r\n" + Host + "\r\n"
                                "HEAD /v1/info HTTP/1.1\r\n" + Host + "\r\n"
                                "GET /v1/lookup?ip=%zz HTTP/1.1\r\n" + Host + "Connection: close\r\n\r\n");
    Write(Server / "seed-page", "GET / HTTP/1.1\r\n" + Host + "\r\nGET /app.js HTTP/1.0\r\n\r\n");
    Write(Server / "seed-post-lookup", "POST /v1/lookup HTTP/1.1\r\n" + Host + "Accept: text/csv\r\nContent-Length: " +
                                           std::to_string(Lines.size()) + "\r\n\r\n" + std::string(Lines) +
                                           "OPTIONS /v1/lookup HTTP/1.1\r\n" + Host + "\r\n");
    Write(Server / "seed-post-chunked",
          "POST /v1/annotate HTTP/1.1\r\n" + Host + "Transfer-Encoding: chunked\r\n\r\n"
          "c\r\nfrom 1.0.0.1\r\n3\r\n x\n\r\n0\r\n\r\n"
          "POST /v1/summary HTTP/1.1\r\n" + Host + "Content-Length: 22\r\n\r\n1.0.0.1\n\xEF\xBB\xBF" "10.0.0.1\nx\n");
    Write(Server / "seed-refused", "GET /" + std::string(300, 'a') + " HTTP/1.1\r\n\r\n");
    Write(Server / "seed-wrong-method", "DELETE /v1/info HTTP/1.1\r\n" + Host + "\r\nPUT /nowhere HTTP/1.1\r\n\r\n");
    return 0;
}