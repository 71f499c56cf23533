// Seekable byte streams the database reader works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/LargeArray.h"

namespace Tessarune {

// A file that could not be opened. The message names the full path and the
// operating system's reason: Cannot open file "PATH". REASON
class EFOpenError : public std::runtime_error {
public:
    explicit EFOpenError(const std::string& AMessage, int AErrorNumber = 0)
        : std::runtime_error(AMessage), FErrorNumber(AErrorNumber)
    {
    }
    // The system's errno for the failure; 0 when it has none.
    int ErrorNumber() const { return FErrorNumber; }

private:
    int FErrorNumber;
};

// A file that could not be created or written. The message names the full
// path and the operating system's reason: Cannot create file "PATH". REASON
class EFCreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read that the operating system refused (not the end of the stream).
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TStream;

// The whole content of a stream, read into memory at once.
class TStreamBytes {
public:
    TStreamBytes() = default;
    explicit TStreamBytes(TStream& AStream);

    const char* Data() const { return FData.Data(); }
    std::size_t Size() const { return FSize; }
    std::string_view View() const { return {FData.Data(), FSize}; }

private:
    TLargeArray<char> FData;  // FSize bytes read, room for more
    std::size_t FSize = 0;
};

class TStream {
public:
    virtual ~TStream() = default;

    // Total length in bytes.
    virtual std::uint64_t Size() = 0;
    // Moves to an absolute position; a position past the end is allowed and reads nothing.
    virtual void Seek(std::uint64_t APosition) = 0;
    // Reads up to ACount bytes; fewer only at the end of the stream.
    virtual std::size_t Read(void* ABuffer, std::size_t ACount) = 0;
    // Reads up to ACount bytes from APosition, as Seek and Read do; the
    // position afterwards is left open, so a Read that follows needs a Seek.
    virtual std::size_t ReadAt(std::uint64_t APosition, void* ABuffer, std::size_t ACount)
    {
        Seek(APosition);
        return Read(ABuffer, ACount);
    }
};

// A database file that is not a regular file (a pipe, a FIFO, a device) is
// read to its end, up to this many bytes: a stream that runs on for ever
// must not fill the memory.
inline constexpr std::uint64_t MaxStreamBytes = 64u << 20;

// A stream over bytes held in memory; it keeps its own copy.
class TMemoryStream : public TStream {
public:
    explicit TMemoryStream(std::string ABytes = {});

    std::uint64_t Size() override;
    void Seek(std::uint64_t APosition) override;
    std::size_t Read(void* ABuffer, std::size_t ACount) override;

private:
    std::string FBytes;
    std::uint64_t FPosition = 0;
};

// A file opened read-only. Where the platform can, other processes may read
// the file but not write it while it is open.
class TFileStream : public TStream {
public:
    // AFile is a UTF-8 path. Raises EFOpenError when the file cannot be
    // opened; Read raises it when a file that is not a regular one runs
    // past MaxStreamBytes.
    explicit TFileStream(const std::string& AFile);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::uint64_t Size() override;
    void Seek(std::uint64_t APosition) override;
    std::size_t Read(void* ABuffer, std::size_t ACount) override;
    // One system call where the platform reads at a position (a regular
    // file read a page at a time, as one lookup does, makes half the calls).
    std::size_t ReadAt(std::uint64_t APosition, void* ABuffer, std::size_t ACount) override;
    // Whether it is a regular file, which can be sized and sought in.
    bool Regular() const { return FRegular; }

private:
    std::string FFile;
    std::FILE* FHandle = nullptr;
    bool FRegular = true;
    std::uint64_t FRead = 0;  // bytes read so far
};

// Opens AFile (UTF-8 path) for reading its bytes. Raises EFOpenError, which
// names the full path, for a folder too.
std::ifstream OpenInputFile(const std::string& AFile);

// Between UTF-8 path texts and the platform's paths.
std::filesystem::path PathFromUtf8(const std::string& AFile);
std::string Utf8FromPath(const std::filesystem::path& APath);

// AFile (UTF-8) made absolute against the current working directory and
// normalised ("." and ".." resolved), as UTF-8.
std::string ExpandFileName(const std::string& AFile);

}  // namespace Tessarune
