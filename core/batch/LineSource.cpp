#include "Input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "Commands.h"
#include "Stream.h"

namespace Tessarune {

namespace {

[[noreturn]] void CannotOpen(const std::string& AFile, const char* AReason)
{
    throw EFOpenError("Cannot open file \"" + ExpandFileName(AFile) + "\". " + AReason);
}

[[noreturn]] void ReadFailed()
{
    throw std::runtime_error(std::string("Cannot read the input. ") + std::strerror(errno));
}

// ACount bytes from ASource to ATarget; an empty block has no bytes to give.
void CopyBytes(char* ATarget, const char* ASource, std::size_t ACount)
{
    if (ACount > 0)
        std::memcpy(ATarget, ASource, ACount);
}

}  // namespace

TLineBlocks::TLineBlocks(std::FILE* AInput, bool AWhatArrived, std::size_t ABlockSize)
    : FInput(AInput), FWhatArrived(AWhatArrived), FBlockSize(ABlockSize)
{
}

std::size_t TLineBlocks::Read(char* ABuffer, std::size_t ACount)
{
#ifndef _WIN32
    // The file's own descriptor returns what has arrived; the C library's
    // buffer would wait for all ACount bytes.
    if (const int Descriptor = FWhatArrived ? fileno(FInput) : -1; Descriptor >= 0) {
        for (;;) {
            const ssize_t Count = read(Descriptor, ABuffer, ACount);
            if (Count >= 0)
                return static_cast<std::size_t>(Count);
            if (errno != EINTR)
                ReadFailed();
        }
    }
#endif
    const std::size_t Count = std::fread(ABuffer, 1, ACount, FInput);
    if (Count < ACount && std::ferror(FInput))
        ReadFailed();
    return Count;
}

std::size_t TLineBlocks::Next(TLargeArray<char>& ABlock)
{
    ABlock.Reserve(FCarried + FBlockSize, 0);
    CopyBytes(ABlock.Data(), FCarry.Data(), FCarried);
    std::size_t Used = FCarried;
    std::size_t LastBreak = std::string_view::npos;  // where the last LF lies; none is carried
    while (!FEnded) {
        const bool Enough = LastBreak != std::string_view::npos && (FWhatArrived || Used >= FBlockSize);
        if (Enough)
            break;
        ABlock.Reserve(Used + FBlockSize, Used);
        const std::size_t Count = Read(ABlock.Data() + Used, FBlockSize);
        if (Count == 0) {
            FEnded = true;
            break;
        }
        if (const std::size_t Break = std::string_view(ABlock.Data() + Used, Count).rfind('\n');
            Break != std::string_view::npos)
            LastBreak = Used + Break;
        Used += Count;
    }
    const std::size_t End = FEnded || LastBreak == std::string_view::npos ? Used : LastBreak + 1;
    FCarried = Used - End;
    FCarry.Reserve(FCarried, 0);
    CopyBytes(FCarry.Data(), ABlock.Data() + End, FCarried);
    return End;
}

void ForEachInputFile(const std::vector<std::string>& AFiles, const std::function<void(std::FILE*)>& AHandle)
{
    if (AFiles.empty()) {
        AHandle(stdin);
        return;
    }
    for (const std::string& File : AFiles) {
        if (File == StandardInput) {
            AHandle(stdin);
            continue;
        }
        std::error_code Error;
        if (std::filesystem::is_directory(PathFromUtf8(File), Error))
            CannotOpen(File, std::strerror(EISDIR));
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> Input(
            std::fopen(PathFromUtf8(File).c_str(), "rb"), &std::fclose);
        if (!Input)
            CannotOpen(File, std::strerror(errno));
        AHandle(Input.get());
    }
}

}  // namespace Tessarune
