// Arbitrary texts stored in a database, then shown by lookup in every
// format, by annotate and as info shows the publisher: whatever bytes a text
// holds, each answer is one line, and no control character but the tab
// reaches a line of text or TSV raw. The whole input is read as an IPv6
// address's text too: one read is written in a form that reads back as the
// same address and is written the same again.
//
// Input: the country text, a 0 byte, the local text (a 0 byte cannot be in
// a text).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "address/IPv6Text.h"
#include "base/Stream.h"
#include "batch/LineWork.h"
#include "qqwry/QQWryBuilder.h"
#include "text/Utf8Text.h"

using namespace Tessarune;

namespace {

// AOutput is ALines whole lines that hold no control character but the tab
// (JSON, which escapes what it must, may hold U+007F as it is).
void CheckLines(const std::string& AOutput, std::size_t ALines, bool AJson = false)
{
    FUZZ_CHECK(static_cast<std::size_t>(std::count(AOutput.begin(), AOutput.end(), '\n')) == ALines);
    FUZZ_CHECK(!AOutput.empty() && AOutput.back() == '\n');
    FUZZ_CHECK(std::none_of(AOutput.begin(), AOutput.end(), [&](char AChar) {
        return AChar != '\n' && IsControl(AChar) && !(AJson && AChar == '\x7f');
    }));
}

std::string Lookup(const std::shared_ptr<const TQQWryDatabase>& ADatabase, TFormat AFormat)
{
    TMemoryLines Input("1.0.0.1\n2.0.0.1\n");
    std::string Output;
    TStringSink Sink(Output);
    LookupLines(TDatabaseSet::Of(ADatabase), Input, Sink, 1, {AFormat, AllLocationFields()});
    return Output;
}

void CheckIPv6Text(std::string_view AText)
{
    TIPv6Address Value;
    std::string_view Zone;
    const bool Valid = StrToIPv6(AText, Value, &Zone);
    TIPv6Address WithoutZone;
    FUZZ_CHECK(StrToIPv6(AText, WithoutZone) == (Valid && Zone.empty()));
    if (!Valid)
        return;
    FUZZ_CHECK(Zone.empty() || (Zone.data() > AText.data() && Zone.data()[-1] == '%'));
    char Written[LongestIPv6];
    const std::string_view Text(Written, WriteIPv6(Value, Written));
    TIPv6Address Again;
    FUZZ_CHECK(StrToIPv6(Text, Again) && Again == Value);
    FUZZ_CHECK(IPv6ToStr(Again) == Text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    const std::string_view Input(reinterpret_cast<const char*>(AData), ASize);
    CheckIPv6Text(Input);
    const std::size_t Split = std::min(Input.find('\0'), Input.size());
    const std::string Country(Input.substr(0, Split));
    const std::string Local(Input.substr(std::min(Split + 1, Input.size())));
    std::string Bytes;
    try {
        TQQWryBuilder Builder(Country, "fuzz");
        Builder.Add(0x01000000u, 0x010000FFu, Country, Local, 1);
        Builder.Add(0x02000000u, 0x020000FFu, Local, Country, 2);
        Bytes = Builder.Build();
    } catch (const EQQWryBuild&) {
        return 0;  // texts the builder refuses
    }
    TMemoryStream Stream(Bytes);
    const auto Database = std::make_shared<const TQQWryDatabase>(Stream);

    CheckLines(Lookup(Database, TFormat::Text), 2);
    CheckLines(Lookup(Database, TFormat::Tsv), 2);
    CheckLines(Lookup(Database, TFormat::Jsonl), 2, true);

    TMemoryLines Log("from 1.0.0.1 and 2.0.0.1 on\n");
    std::string Annotated;
    TStringSink Sink(Annotated);
    AnnotateLines(*TDatabaseSet::Of(Database), Log, Sink, {});
    CheckLines(Annotated, 1);

    CheckLines(Visible(Database->Author()) + "\n", 1);
    return 0;
}
