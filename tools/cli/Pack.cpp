#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.h"
#include "Csv.h"
#include "QQWry.h"
#include "QQWryBuilder.h"

namespace Tessarune {

namespace {

class EPackInput : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::uint32_t AddressField(const std::string& AText, std::string_view AName)
{
    std::uint32_t Value = 0;
    if (!PlainStrToIP(AText, Value))
        throw EPackInput("the " + std::string(AName) + " address \"" + AText +
                         "\" is not a dotted IPv4 address");
    return Value;
}

int PackRefused(const std::string& AInput, std::size_t ALine, const std::string& AReason)
{
    const std::string Where = ALine > 0 ? AInput + ":" + std::to_string(ALine) : AInput;
    std::fprintf(stderr, "%s: %s\n", Where.c_str(), AReason.c_str());
    return 1;
}

}  // namespace

void AddRows(std::istream& AInput, TQQWryBuilder& ABuilder, std::size_t& ALine)
{
    TCsvReader Reader(AInput);
    std::vector<std::string> Fields;
    for (;;) {
        try {
            if (!Reader.Next(Fields))
                return;
        } catch (const std::runtime_error& Error) {
            ALine = Reader.Line();
            throw EPackInput(Error.what());
        }
        ALine = Reader.Line();
        if (Fields.size() != 4)
            throw EPackInput("expected 4 fields (start,end,country,local), found " +
                             std::to_string(Fields.size()));
        ABuilder.Add(AddressField(Fields[0], "start"), AddressField(Fields[1], "end"), Fields[2],
                     Fields[3], ALine);
    }
}

int RunPack(const TPackOptions& AOptions)
{
    std::ifstream Input(PathFromUtf8(AOptions.Input), std::ios::binary);
    if (!Input)
        throw EFOpenError("Cannot open file \"" + ExpandFileName(AOptions.Input) + "\". " +
                          std::strerror(errno));
    std::size_t Line = 0;
    try {
        TQQWryBuilder Builder(AOptions.Publisher, AOptions.Edition);
        AddRows(Input, Builder, Line);
        if (Input.bad())
            throw std::runtime_error("Cannot read file \"" + ExpandFileName(AOptions.Input) + "\".");
        Builder.Save(AOptions.Output);
    } catch (const EQQWryBuild& Error) {
        return PackRefused(AOptions.Input, Error.Line(), Error.Reason());
    } catch (const EPackInput& Error) {
        return PackRefused(AOptions.Input, Line, Error.what());
    }
    return 0;
}

}  // namespace Tessarune
