#include "Output.h"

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

TOutput::~TOutput()
{
    try {
        Flush();
    } catch (const std::exception&) {
    }
}

void TOutput::Flush()
{
    const bool Written = std::fwrite(FBuffer.Data(), 1, FUsed, FFile) == FUsed;
    FUsed = 0;
    if (!Written || std::fflush(FFile) != 0)
        throw std::runtime_error(std::string("Cannot write the output. ") + std::strerror(errno));
}

char* TOutput::Reserve(std::size_t ALength)
{
    if (FUsed + ALength > FBuffer.Size()) {
        Flush();
        if (ALength > FBuffer.Size())
            FBuffer = TLargeArray<char>(ALength);
    }
    return FBuffer.Data() + FUsed;
}

}  // namespace Tessarune
