/*
 * Keeps appended text in an unnamed temporary file that is made on the first Append and closed by
 * Clear or the destructor. ForEachChunk flushes the file, rewinds it and reads it back in 64 KiB
 * chunks. It then returns to the end, so Appends may follow a read-back.
 */
#include "base/Spool.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tessarune {

namespace {

[[noreturn]] void SpoolFailed(const char* AWhat)
{
    // The caller must fail just before this call, since errno is read here: for example "Cannot
    // write a temporary file. " followed by the system's reason.
    throw std::runtime_error(std::string(AWhat) + " a temporary file. " + std::strerror(errno));
}

}  // namespace

TSpool::~TSpool()
{
    Clear();
}

void TSpool::Append(std::string_view AText)
{
    // An unnamed file where the platform has one: nothing is left behind,
    // whatever ends the program.
    if (!FFile && !(FFile = std::tmpfile()))
        SpoolFailed("Cannot make");
    // Empty text still makes the file. A spool that was given only empty text then reads back with
    // no chunks.
    if (!AText.empty() && std::fwrite(AText.data(), 1, AText.size(), FFile) != AText.size())
        SpoolFailed("Cannot write");
}

void TSpool::ForEachChunk(const std::function<void(std::string_view)>& AChunk)
{
    if (!FFile)
        return;
    // Written bytes may still sit in the stream's buffer. C also asks for a flush or seek between
    // writing and reading on one stream.
    if (std::fflush(FFile) != 0 || std::fseek(FFile, 0, SEEK_SET) != 0)
        SpoolFailed("Cannot read back");
    constexpr std::size_t ChunkSize = 1 << 16;
    std::vector<char> Chunk(ChunkSize);
    while (const std::size_t Count = std::fread(Chunk.data(), 1, Chunk.size(), FFile))
        AChunk({Chunk.data(), Count});
    if (std::ferror(FFile))
        SpoolFailed("Cannot read back");
    // Back to the end so that the next Append adds after the text, rather than writing over it
    // from where reading stopped.
    std::fseek(FFile, 0, SEEK_END);
}

void TSpool::Clear()
{
    if (FFile)
        std::fclose(FFile);
    // Nulled so that a second Clear, or the destructor after one, does not close the file twice,
    // and so that the next Append makes a new file.
    FFile = nullptr;
}

}  // namespace Tessarune
