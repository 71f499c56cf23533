/*
 * Runs the lookup, info, dump and pack commands over a TQQWryFile or a TQQWryBuilder. Lookup feeds
 * lines from ForEachLine, or the argument list, through TLineLookup into a TOutput, which gathers
 * lines in one buffer and writes them out in blocks. Info and dump write through the same TOutput.
 * Pack reads CSV rows with AddRows into a builder and turns a refused row into a message that
 * names the input and its line, with exit status 1.
 */
#include "Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "Csv.h"
#include "LargeArray.h"
#include "QQWry.h"
#include "QQWryBuilder.h"

namespace Tessarune {

namespace {

// One mebibyte: TOutput flushes once it holds this much, and ForEachLine reads this much at a
// time. Their buffers start at twice this size, so a full block and a partial line fit together.
constexpr std::size_t BlockSize = 1 << 20;

// An output file (standard output by default) written in large blocks.
class TOutput {
public:
    explicit TOutput(std::FILE* AFile = stdout) : FFile(AFile), FBuffer(2 * BlockSize) {}
    // What was written before a failure still goes out; the failure is
    // reported by whoever stops on it.
    ~TOutput()
    {
        // An exception leaving a destructor during unwinding would end the program, so it is
        // dropped here. The normal paths call Flush themselves and see its error there.
        try {
            Flush();
        } catch (const std::exception&) {
        }
    }
    TOutput(const TOutput&) = delete;
    TOutput& operator=(const TOutput&) = delete;

    // Writes the texts one after the other and ends the line; the buffer
    // goes out once it holds a block.
    template <typename... TTexts>
    void Line(const TTexts&... ATexts)
    {
        const std::size_t Length = (std::string_view(ATexts).size() + ... + 1);
        char* Out = Reserve(Length);
        ((Out = Append(Out, ATexts)), ...);
        *Out = '\n';
        FUsed += Length;
        // Flushing at BlockSize, not when the buffer is full, leaves more than BlockSize free in
        // the 2 * BlockSize buffer. Most following lines then fit without Reserve having to flush.
        if (FUsed >= BlockSize)
            Flush();
    }

    void Flush()
    {
        // FUsed is reset before the throw. The destructor's own Flush then writes nothing again
        // and only flushes the file.
        const bool Written = std::fwrite(FBuffer.Data(), 1, FUsed, FFile) == FUsed;
        FUsed = 0;
        if (!Written || std::fflush(FFile) != 0)
            throw std::runtime_error(std::string("Cannot write the output. ") + std::strerror(errno));
    }

private:
    static char* Append(char* AOut, std::string_view AText)
    {
        std::memcpy(AOut, AText.data(), AText.size());
        return AOut + AText.size();
    }

    // Room for ALength more bytes; a line longer than the buffer gets one of its own.
    char* Reserve(std::size_t ALength)
    {
        // When the line does not fit after what is buffered, the buffered part goes out first.
        // Only a line longer than the whole buffer replaces it, with one of exactly ALength bytes,
        // and later lines use that size.
        if (FUsed + ALength > FBuffer.Size()) {
            Flush();
            if (ALength > FBuffer.Size())
                FBuffer = TLargeArray<char>(ALength);
        }
        return FBuffer.Data() + FUsed;
    }

    std::FILE* FFile;
    TLargeArray<char> FBuffer;
    std::size_t FUsed = 0;
};

// On Windows the standard streams are switched to binary. Output LFs then stay LFs, and CR LF
// input reaches the line reader unchanged, where the CR is removed. Elsewhere there is nothing to
// do.
void UseBinaryStandardStreams()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// Calls AHandle for every line of AInput. Lines end at LF; a CR right
// before the LF is not part of the line. Holds one block of input, and a
// line longer than a block, at a time.
template <typename THandler>
void ForEachLine(std::FILE* AInput, THandler&& AHandle)
{
    TLargeArray<char> Buffer(2 * BlockSize);
    std::size_t Kept = 0;  // bytes of a line not yet complete
    for (;;) {
        // There must be room for a whole block after the kept bytes. For example, 1.5 MiB of an
        // unfinished line kept in a 2 MiB buffer needs 2.5 MiB, so the buffer grows to 4 MiB.
        if (Buffer.Size() < Kept + BlockSize) {
            TLargeArray<char> Larger(2 * Buffer.Size());
            std::memcpy(Larger.Data(), Buffer.Data(), Kept);
            Buffer = std::move(Larger);
        }
        // A count of 0 means end of input or a read error; the ferror check after the loop tells
        // them apart.
        const std::size_t Count = std::fread(Buffer.Data() + Kept, 1, BlockSize, AInput);
        if (Count == 0)
            break;
        const std::string_view Block(Buffer.Data(), Kept + Count);
        std::size_t Start = 0;
        for (std::size_t End; (End = Block.find('\n', Start)) != std::string_view::npos; Start = End + 1) {
            std::string_view Line = Block.substr(Start, End - Start);
            if (!Line.empty() && Line.back() == '\r')
                Line.remove_suffix(1);
            AHandle(Line);
        }
        // The bytes after the last LF, an unfinished line, move to the front so the next read
        // completes them.
        Kept = Block.size() - Start;
        std::memmove(Buffer.Data(), Buffer.Data() + Start, Kept);
    }
    if (std::ferror(AInput))
        throw std::runtime_error(std::string("Cannot read the input. ") + std::strerror(errno));
    // Input that does not end with LF still yields its last line, handed over as it is.
    if (Kept > 0)
        AHandle(std::string_view(Buffer.Data(), Kept));
}

// One line of a batch lookup: the line unchanged, "----", the location.
class TLineLookup {
public:
    TLineLookup(TQQWry& AReader, TOutput& AOutput) : FReader(AReader), FOutput(AOutput) {}

    void operator()(std::string_view ALine)
    {
        // Empty lines produce no output at all, not even "----".
        if (ALine.empty())
            return;
        FLine.assign(ALine);
        FReader.Find(FLine, FAddress);
        FOutput.Line(FLine, "----", FAddress);
    }

private:
    TQQWry& FReader;
    TOutput& FOutput;
    std::string FLine;
    std::string FAddress;
};

// A fault in the CSV text itself, as opposed to an EQQWryBuild from the builder. RunPack reports
// it at the line AddRows last set.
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

// Writes INPUT:LINE: REASON, or INPUT: REASON when no line is known (ALine 0), and gives exit
// status 1.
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
            // The reader's error is raised again as EPackInput so RunPack reports it at the line
            // where reading stopped.
            ALine = Reader.Line();
            throw EPackInput(Error.what());
        }
        // ALine is set before the row is checked, so a field count or address error is reported at
        // this row.
        ALine = Reader.Line();
        if (Fields.size() != 4)
            throw EPackInput("expected 4 fields (start,end,country,local), found " +
                             std::to_string(Fields.size()));
        ABuilder.Add(AddressField(Fields[0], "start"), AddressField(Fields[1], "end"), Fields[2],
                     Fields[3], ALine);
    }
}

void LookupLines(TQQWry& AReader, std::FILE* AInput, std::FILE* AOutput)
{
    // Flush is called explicitly so that a write error reaches the caller; the destructor would
    // drop it.
    TOutput Output(AOutput);
    TLineLookup Lookup(AReader, Output);
    ForEachLine(AInput, Lookup);
    Output.Flush();
}

int RunLookup(const std::string& ADatabase, const std::vector<std::string>& AAddresses)
{
    UseBinaryStandardStreams();
    TQQWryFile Reader(ADatabase);
    // With no address arguments, standard input is read line by line instead.
    if (AAddresses.empty()) {
        LookupLines(Reader, stdin, stdout);
        return 0;
    }
    TOutput Output;
    TLineLookup Lookup(Reader, Output);
    // Arguments take the same path as input lines, so an empty argument is skipped too.
    for (const std::string& Address : AAddresses)
        Lookup(Address);
    Output.Flush();
    return 0;
}

int RunInfo(const std::string& ADatabase)
{
    TQQWryFile Reader(ADatabase);
    TOutput Output;
    Output.Line("records: ", std::to_string(Reader.RecCount()));
    Output.Line("publisher: ", Reader.Author());
    Output.Line("edition: ", Reader.DateTime());
    Output.Flush();
    return 0;
}

int RunDump(const std::string& ADatabase)
{
    UseBinaryStandardStreams();
    TQQWryFile Reader(ADatabase);
    TOutput Output;
    for (std::uint32_t I = 0; I < Reader.RecCount(); ++I) {
        Reader.Seek(I);
        // Blanks are removed so that the CSV holds plain dotted addresses, the form that pack's
        // AddressField reads back.
        const std::string Start = RemoveBlanks(Reader.StartIP());
        const std::string End = RemoveBlanks(Reader.EndIP());
        const std::string Country = Reader.Country();
        const std::string Local = Reader.Local();
        Output.Line(CsvLine({Start, End, Country, Local}));
    }
    Output.Flush();
    return 0;
}

int RunPack(const TPackOptions& AOptions)
{
    std::ifstream Input(PathFromUtf8(AOptions.Input), std::ios::binary);
    if (!Input)
        throw EFOpenError("Cannot open file \"" + ExpandFileName(AOptions.Input) + "\". " +
                          std::strerror(errno));
    std::size_t Line = 0;
    // Only the builder's refusals and EPackInput become a message and status 1. Other exceptions,
    // such as a failed read, pass to the caller.
    try {
        TQQWryBuilder Builder(AOptions.Publisher, AOptions.Edition);
        AddRows(Input, Builder, Line);
        // A failed read is checked before Save, so no database is written from partial input.
        if (Input.bad())
            throw std::runtime_error("Cannot read file \"" + ExpandFileName(AOptions.Input) + "\".");
        Builder.Save(AOptions.Output);
    } catch (const EQQWryBuild& Error) {
        // A builder error is reported at the line it carries itself.
        return PackRefused(AOptions.Input, Error.Line(), Error.Reason());
    } catch (const EPackInput& Error) {
        return PackRefused(AOptions.Input, Line, Error.what());
    }
    return 0;
}

}  // namespace Tessarune
