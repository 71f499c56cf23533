// tessarune-cp936-table OUTPUT: writes the C++ source of the code page 936
// decoding table (text/CP936Table.h) as ICU's windows-936 converter decodes,
// so that ICU stays the one source of the mapping while the readers decode
// without loading it. Fails when ICU decodes a byte pair in a way the table
// cannot hold.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "text/CP936Table.h"

namespace {

using namespace Tessarune::CP936Table;

class TDecoder {
public:
    TDecoder()
    {
        UErrorCode Status = U_ZERO_ERROR;
        FConverter = ucnv_open("windows-936", &Status);
        if (U_FAILURE(Status))
            Fail(std::string("ICU has no windows-936 converter: ") + u_errorName(Status));
    }
    ~TDecoder() { ucnv_close(FConverter); }

    // ABytes as the converter decodes them as a whole text.
    std::u16string Decode(const std::string& ABytes)
    {
        UChar Units[16];
        UErrorCode Status = U_ZERO_ERROR;
        ucnv_resetToUnicode(FConverter);
        const int32_t Length = ucnv_toUChars(FConverter, Units, 16, ABytes.data(),
                                             static_cast<int32_t>(ABytes.size()), &Status);
        if (U_FAILURE(Status))
            Fail(std::string("ICU fails to decode: ") + u_errorName(Status));
        return {reinterpret_cast<const char16_t*>(Units), static_cast<std::size_t>(Length)};
    }

    [[noreturn]] static void Fail(const std::string& AWhy)
    {
        std::cerr << "tessarune-cp936-table: " << AWhy << '\n';
        std::exit(1);
    }

private:
    UConverter* FConverter = nullptr;
};

std::string Hex(unsigned AValue)
{
    char Text[16];
    std::snprintf(Text, sizeof Text, "0x%04X", AValue);
    return Text;
}

bool IsSurrogate(char16_t AUnit)
{
    return AUnit >= 0xD800 && AUnit <= 0xDFFF;
}

// The unit of a byte that stands alone, or 0 for a lead byte.
std::vector<char16_t> HighByteUnits(TDecoder& ADecoder)
{
    std::vector<char16_t> Units;
    for (unsigned Byte = 0; Byte < 0x100; ++Byte) {
        const std::u16string Text = ADecoder.Decode(std::string(1, static_cast<char>(Byte)));
        const bool Lead = Byte >= FirstLead && Byte <= LastLead;
        if (Byte < 0x80) {
            if (Text != std::u16string(1, static_cast<char16_t>(Byte)))
                TDecoder::Fail("byte " + Hex(Byte) + " is not ASCII");
            continue;
        }
        if (Lead ? Text != u"\uFFFD" : Text.size() != 1 || IsSurrogate(Text[0]))
            TDecoder::Fail("byte " + Hex(Byte) + " alone decodes unexpectedly");
        Units.push_back(Lead ? 0 : Text[0]);
    }
    return Units;
}

// For each lead byte and each byte after it: the pair's unit, or 0 when the
// lead byte decodes to U+FFFD alone and the byte after it is read afresh.
std::vector<char16_t> PairUnits(TDecoder& ADecoder)
{
    std::vector<char16_t> Units;
    for (unsigned Lead = FirstLead; Lead <= LastLead; ++Lead)
        for (unsigned Trail = 0; Trail < 0x100; ++Trail) {
            const std::string Pair{static_cast<char>(Lead), static_cast<char>(Trail)};
            const std::u16string Text = ADecoder.Decode(Pair);
            if (Text.size() == 1 && !IsSurrogate(Text[0]))
                Units.push_back(Text[0]);
            else if (Text == u"\uFFFD" + ADecoder.Decode(Pair.substr(1)))
                Units.push_back(0);
            else
                TDecoder::Fail("pair " + Hex(Lead << 8 | Trail) + " decodes unexpectedly");
        }
    return Units;
}

void WriteArray(std::ostream& AOut, const char* AName, const std::vector<char16_t>& AUnits)
{
    AOut << "const char16_t " << AName << "[" << AUnits.size() << "] = {";
    for (std::size_t I = 0; I < AUnits.size(); ++I)
        AOut << (I % 12 == 0 ? "\n   " : "") << ' ' << Hex(AUnits[I]) << ',';
    AOut << "\n};\n";
}

}  // namespace

int main(int AArgc, char** AArgv)
{
    if (AArgc != 2)
        TDecoder::Fail("usage: tessarune-cp936-table OUTPUT");
    TDecoder Decoder;
    const std::vector<char16_t> Singles = HighByteUnits(Decoder);
    const std::vector<char16_t> Pairs = PairUnits(Decoder);
    if (Singles.size() != HighByteCount || Pairs.size() != PairCount)
        TDecoder::Fail("the table's sizes do not match text/CP936Table.h");
    const std::string Output = AArgv[1];
    std::ofstream Out(Output + ".tmp", std::ios::binary);
    Out << "// Written by tessarune-cp936-table from ICU's windows-936 converter.\n"
           "#include \"text/CP936Table.h\"\n\n"
           "namespace Tessarune::CP936Table {\n\n";
    WriteArray(Out, "HighBytes", Singles);
    WriteArray(Out, "Pairs", Pairs);
    Out << "\n}  // namespace Tessarune::CP936Table\n";
    Out.close();
    if (!Out || std::rename((Output + ".tmp").c_str(), Output.c_str()) != 0)
        TDecoder::Fail("cannot write " + Output);
    return 0;
}
