// Damaged database files, each built here byte by byte or through the
// builder: cut short at every part of the layout, offsets past the end,
// redirect loops and long chains, an unusable header, an index that claims
// more than the file holds, a text of megabytes without its 0 byte, and
// bytes that are not code page 936. The reader's tests and the checker's
// share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FileImage.h"
#include "qqwry/QQWryBuilder.h"

namespace Tessarune::DamagedFiles {

inline std::uint32_t ValueAt(const std::string& ABytes, std::size_t AOffset)
{
    std::uint32_t Value = 0;
    for (std::size_t I = 0; I < 4; ++I)
        Value |= std::uint32_t{static_cast<unsigned char>(ABytes[AOffset + I])} << (8 * I);
    return Value;
}

// Written by TQQWryBuilder, so with the index after the records: 1.0.0.0/24
// in place, 2.0.0.0/24 through a country redirect (mode byte 2), 3.0.0.0/24
// with its local text redirected, 4.0.0.0/24 sharing the whole location of
// the first (mode byte 1).
inline std::string BuiltFile()
{
    TQQWryBuilder Builder("Tessarune", "2026年06月01日");
    Builder.Add(MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "中国", "北京", 1);
    Builder.Add(MakeIP(2, 0, 0, 0), MakeIP(2, 0, 0, 255), "中国", "上海", 2);
    Builder.Add(MakeIP(3, 0, 0, 0), MakeIP(3, 0, 0, 255), "美国", "北京", 3);
    Builder.Add(MakeIP(4, 0, 0, 0), MakeIP(4, 0, 0, 255), "中国", "北京", 4);
    return Builder.Build();
}

inline std::uint32_t BuiltIndexAt()
{
    return ValueAt(BuiltFile(), 0);
}

// Hand-written files with the index first, at 8, and the records after it,
// so that cutting the file cuts a record while the index stays whole. The
// ranges are 1.0.0.0/24 (record R0), 2.0.0.0/24 (R1) and 3.0.0.0/24 (R2).
inline constexpr std::uint32_t IndexAt = 8;
inline constexpr std::uint32_t VersionAt = IndexAt + 4 * 7;
inline constexpr std::uint32_t R0 = 0x100;
inline constexpr std::uint32_t R1 = 0x200;
inline constexpr std::uint32_t R2 = 0x300;  // the last record of Standard()

inline TFileImage Skeleton(std::uint32_t AR0 = R0)
{
    TFileImage Image;
    Image.PutIndex(IndexAt, {{MakeIP(1, 0, 0, 0), AR0},
                             {MakeIP(2, 0, 0, 0), R1},
                             {MakeIP(3, 0, 0, 0), R2},
                             {MakeIP(255, 255, 255, 0), VersionAt}});
    Image.PutPlainRecord(VersionAt, MakeIP(255, 255, 255, 255), "Tessarune", "2026年06月01日IP数据");
    Image.Put32(R0, MakeIP(1, 0, 0, 255));
    Image.Put32(R1, MakeIP(2, 0, 0, 255));
    Image.Put32(R2, MakeIP(3, 0, 0, 255));
    return Image;
}

// R0 "中国" "北京" in place; R1 "中国" through mode byte 2 to R0's, then "上海";
// R2 "美国" in place, then a redirect byte 2 to R0's "北京". R2 ends the file.
inline constexpr std::uint32_t R2Country = R2 + 4;
inline constexpr std::uint32_t R2LocalRedirect = R2Country + 5;  // after "美国" and its 0 byte

inline std::string Standard()
{
    TFileImage Image = Skeleton();
    const std::size_t R0Local = Image.PutText(R0 + 4, "中国");
    Image.PutText(R0Local, "北京");
    Image.PutText(Image.PutRedirect(R1 + 4, 2, R0 + 4), "上海");
    Image.PutRedirect(Image.PutText(R2Country, "美国"), 2, static_cast<std::uint32_t>(R0Local));
    return Image.Bytes();
}

inline std::string Cut(std::string ABytes, std::size_t ASize)
{
    ABytes.resize(ASize);
    return ABytes;
}

// R0's record past the end; R1's texts through redirects past the end (a
// country redirect to 0xFFFFF0, a local one to 0xFFFFFF); R2 through mode
// byte 1 to 0xFFFFFF.
inline std::string OffsetsPastTheEnd()
{
    TFileImage Image = Skeleton(0xFFFFFF);
    Image.PutRedirect(Image.PutRedirect(R1 + 4, 2, 0xFFFFF0), 1, 0xFFFFFF);
    Image.PutRedirect(R2 + 4, 1, 0xFFFFFF);
    return Image.Bytes();
}

// A header whose index lies wholly past the end of the file.
inline std::string IndexPastTheEnd()
{
    TFileImage Image;
    Image.Put32(Image.Put32(0, 0x10000000), 0x10000000 + 3 * 7);
    Image.PutText(8, "中国");
    return Image.Bytes();
}

// R0: mode byte 1 leading to itself. R1: mode byte 2 to B, whose redirect
// byte 2 leads to C, whose redirect byte 2 leads back to B. R2: "美国" in
// place, then a local redirect byte 1 leading to itself.
inline std::string RedirectLoops()
{
    constexpr std::uint32_t B = R1 + 0x20;
    constexpr std::uint32_t C = B + 8;
    TFileImage Image = Skeleton();
    Image.PutRedirect(R0 + 4, 1, R0 + 4);
    Image.PutRedirect(R1 + 4, 2, B);
    Image.PutRedirect(B, 2, C);
    Image.PutRedirect(C, 2, B);
    Image.PutByte(C + 0x10, 0);
    const auto Local = static_cast<std::uint32_t>(Image.PutText(R2 + 4, "美国"));
    Image.PutRedirect(Local, 1, Local);
    return Image.Bytes();
}

// Redirect bytes 1 from AFrom on, each leading to the next, ALinks in all;
// the last leads to the text "终点". Returns the offset past the text.
inline std::size_t PutChain(TFileImage& AImage, std::uint32_t AFrom, int ALinks)
{
    for (int I = 0; I < ALinks; ++I)
        AImage.PutRedirect(AFrom + 4u * I, 1, AFrom + 4u * (I + 1));
    return AImage.PutText(AFrom + 4u * ALinks, "终点");
}

inline constexpr int LongChainLinks = 100000;

// R0: "美国" in place, its local text at the end of a chain of 100,000
// redirects. R1: mode byte 1 into another such chain. R2: "美国" in place, its
// local text at the end of a chain of 8 redirects, well within the limit.
inline std::string LongChains()
{
    TFileImage Image = Skeleton();
    std::uint32_t Free = 0x400;
    Image.PutRedirect(Image.PutText(R0 + 4, "美国"), 1, Free);
    Free = static_cast<std::uint32_t>(PutChain(Image, Free, LongChainLinks));
    Image.PutRedirect(R1 + 4, 1, Free);
    Free = static_cast<std::uint32_t>(PutChain(Image, Free, LongChainLinks));
    Image.PutRedirect(Image.PutText(R2 + 4, "美国"), 1, Free);
    PutChain(Image, Free, 8);
    return Image.Bytes();
}

inline std::string LastIndexBelowFirst()
{
    std::string Bytes = BuiltFile();
    const std::uint32_t First = ValueAt(Bytes, 0);
    TFileImage Image;
    Image.PutBytes(0, Bytes);
    Image.Put32(4, First - 7);
    return Image.Bytes();
}

// The header's last index offset raised to 0xFFFFFFF0: 613 million records,
// nearly all of them past the end.
inline std::string IndexClaimsMoreRecords()
{
    TFileImage Image;
    Image.PutBytes(0, BuiltFile());
    Image.Put32(4, 0xFFFFFFF0);
    return Image.Bytes();
}

// "长" in code page 936, 2,000,000 times: 4 MB.
inline constexpr std::size_t LongTextCharacters = 2000000;

inline std::string RepeatedLong()
{
    std::string Text;
    Text.reserve(LongTextCharacters * 3);
    for (std::size_t I = 0; I < LongTextCharacters; ++I)
        Text += "长";
    return Text;
}

// Standard(), but R2's country text runs for 4 MB to the end of the file
// without a 0 byte.
inline std::string MegabyteTextWithoutZero()
{
    TFileImage Image;
    Image.PutBytes(0, Cut(Standard(), R2Country));
    Image.PutBytes(R2Country, CP936(RepeatedLong()));
    return Image.Bytes();
}

// R2's texts: "中", the byte 0xFF (which Windows leaves undefined), "国", a
// lead byte 0x81 followed by a blank (not a trail byte), "!"; then a lead
// byte 0x81 right before the 0 byte.
inline std::string NotCodePage936()
{
    TFileImage Image;
    Image.PutBytes(0, Cut(Standard(), R2Country));
    Image.PutBytes(R2Country, CP936("中") + "\xFF" + CP936("国") + "\x81 !" + '\0' + "\x81" + '\0');
    return Image.Bytes();
}

}  // namespace Tessarune::DamagedFiles
