#include "batch/Output.h"

#include <cerrno>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace Tessarune {

void UseBinaryStandardStreams()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

void WriteOut(std::FILE* AFile, std::string_view AText)
{
    // An empty text may point nowhere, which fwrite must not be given.
    const bool Written = AText.empty() || std::fwrite(AText.data(), 1, AText.size(), AFile) == AText.size();
    if (!Written || std::fflush(AFile) != 0)
        throw std::runtime_error(std::string("Cannot write the output. ") + std::strerror(errno));
}

void TLineBuffer::Spill()
{
    if (!FSpill || FUsed < BlockSize)
        return;
    FSpill->Write(View());
    Clear();
}

TOutput::~TOutput()
{
    try {
        Flush();
    } catch (const std::exception&) {
    }
}

void TOutput::Flush()
{
    const std::string_view Text = FBuffer.View();
    FBuffer.Clear();
    WriteOut(FFile, Text);
}

}  // namespace Tessarune
