/*
 * Byte streams over a file or over bytes held in memory, plus conversions between UTF-8 text and
 * filesystem paths. TFileStream opens read-only, denying writers on Windows. It notes whether the
 * file is regular, sizes it with 64-bit seek and tell, and caps a file that is not regular at
 * MaxStreamBytes. Its ReadAt uses pread on POSIX. TStreamBytes reads a whole stream into memory:
 * it starts at the stream's reported size and grows only if the stream gives more than that.
 */
#include "base/Stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <share.h>
#else
#include <unistd.h>
#endif

namespace Tessarune {

std::filesystem::path PathFromUtf8(const std::string& AFile)
{
    // Building from char8_t makes the bytes read as UTF-8, not as the narrow locale encoding. This
    // matters on Windows, where paths are wide.
    return std::filesystem::path(std::u8string(AFile.begin(), AFile.end()));
}

std::string Utf8FromPath(const std::filesystem::path& APath)
{
    const std::u8string Text = APath.u8string();
    return std::string(Text.begin(), Text.end());
}

namespace {

std::FILE* OpenReadDenyWrite(const std::string& AFile)
{
#ifdef _WIN32
    // _SH_DENYWR lets other processes open the file to read but not to write while it is open.
    // Elsewhere no such restriction is asked for.
    return _wfsopen(PathFromUtf8(AFile).c_str(), L"rb", _SH_DENYWR);
#else
    return std::fopen(AFile.c_str(), "rb");
#endif
}

// Positions of 64 bits: fseek's long has 32 on Windows, where a file past
// 2 GiB would be sized and sought wrongly.
void SeekFile(std::FILE* AHandle, std::int64_t APosition, int AOrigin)
{
#ifdef _WIN32
    _fseeki64(AHandle, APosition, AOrigin);
#else
    fseeko(AHandle, static_cast<off_t>(APosition), AOrigin);
#endif
}

std::int64_t FilePosition(std::FILE* AHandle)
{
#ifdef _WIN32
    return _ftelli64(AHandle);
#else
    return ftello(AHandle);
#endif
}

[[noreturn]] void RaiseReadError(int AError)
{
    throw EReadError(std::string("Read error: ") + std::strerror(AError));
}

[[noreturn]] void RaiseOpenError(const std::string& AFile, int AError)
{
    throw EFOpenError("Cannot open file \"" + AFile + "\". " + std::strerror(AError), AError);
}

// Some systems open a folder for reading as if it were a file.
void RefuseFolder(const std::string& AFile)
{
    std::error_code Ignored;
    // Errors are ignored, so a path whose status cannot be read counts as no folder. The open that
    // follows then reports the real reason.
    if (std::filesystem::is_directory(PathFromUtf8(AFile), Ignored))
        RaiseOpenError(AFile, EISDIR);
}

}  // namespace

TStreamBytes::TStreamBytes(TStream& AStream)
{
    // For a stream that is not regular, Size may be 0 or short. The loop below then grows the
    // array past this first size.
    FData = TLargeArray<char>(AStream.Size());
    AStream.Seek(0);
    for (;;) {
        // Example: a 10-byte file fills all 10 here. The next pass finds the array full, and reads
        // into More, which gets 0 bytes and ends the loop.
        if (FSize < FData.Size()) {
            const std::size_t Count = AStream.Read(FData.Data() + FSize, FData.Size() - FSize);
            if (Count == 0)
                break;
            FSize += Count;
            continue;
        }
        // Full as sized: grow only should the stream turn out longer.
        char More[1 << 16];
        const std::size_t Count = AStream.Read(More, sizeof More);
        if (Count == 0)
            break;
        FData.Reserve(FSize + Count, FSize);
        std::memcpy(FData.Data() + FSize, More, Count);
        FSize += Count;
    }
}

TMemoryStream::TMemoryStream(std::string ABytes) : FBytes(std::move(ABytes)) {}

std::uint64_t TMemoryStream::Size()
{
    return FBytes.size();
}

void TMemoryStream::Seek(std::uint64_t APosition)
{
    FPosition = APosition;
}

std::size_t TMemoryStream::Read(void* ABuffer, std::size_t ACount)
{
    // Seek allows positions past the end; they read nothing.
    if (FPosition >= FBytes.size())
        return 0;
    // Compared in 64 bits, and the result fits size_t because it is at most ACount. Example: with
    // 10 bytes at position 8, a request for 5 gives 2.
    const std::size_t Count = std::min<std::uint64_t>(ACount, FBytes.size() - FPosition);
    std::memcpy(ABuffer, FBytes.data() + FPosition, Count);
    FPosition += Count;
    return Count;
}

TFileStream::TFileStream(const std::string& AFile) : FFile(AFile)
{
    RefuseFolder(AFile);
    std::error_code Ignored;
    const std::filesystem::file_status Status = std::filesystem::status(PathFromUtf8(AFile), Ignored);
    // A path whose status could not be read counts as regular. The fopen below then decides and
    // reports why it failed.
    FRegular = !std::filesystem::exists(Status) || std::filesystem::is_regular_file(Status);
    FHandle = OpenReadDenyWrite(AFile);
    if (!FHandle)
        RaiseOpenError(AFile, errno);
}

TFileStream::~TFileStream()
{
    std::FILE* Handle = FHandle;
    FHandle = nullptr;
    std::fclose(Handle);
}

std::uint64_t TFileStream::Size()
{
    // The position is saved and restored, so calling Size between reads does not move the stream.
    // A failed tell gives -1 and so a size of 0.
    const std::int64_t Position = FilePosition(FHandle);
    SeekFile(FHandle, 0, SEEK_END);
    const std::int64_t End = FilePosition(FHandle);
    SeekFile(FHandle, Position, SEEK_SET);
    return End < 0 ? 0 : static_cast<std::uint64_t>(End);
}

void TFileStream::Seek(std::uint64_t APosition)
{
    SeekFile(FHandle, static_cast<std::int64_t>(APosition), SEEK_SET);
}

std::size_t TFileStream::Read(void* ABuffer, std::size_t ACount)
{
    const std::size_t Count = std::fread(ABuffer, 1, ACount, FHandle);
    // A short count without the error flag is the end of the file, returned as it is. errno is
    // saved before clearerr, and the flag is cleared so later reads do not report this failure
    // again.
    if (Count < ACount && std::ferror(FHandle)) {
        const int Error = errno;
        std::clearerr(FHandle);
        RaiseReadError(Error);
    }
    FRead += Count;
    // FRead counts every read since opening, whatever the seeks. The message shows the cap in MiB:
    // 64 << 20 shifted right by 20 gives 64.
    if (!FRegular && FRead > MaxStreamBytes)
        throw EFOpenError("Cannot open file \"" + FFile + "\". It is not a regular file, and it runs on past " +
                          std::to_string(MaxStreamBytes >> 20) + " MiB");
    return Count;
}

std::size_t TFileStream::ReadAt(std::uint64_t APosition, void* ABuffer, std::size_t ACount)
{
#ifdef _WIN32
    return TStream::ReadAt(APosition, ABuffer, ACount);
#else
    // A pipe or device cannot be read at an offset, so Seek and Read are used, and they count
    // toward the cap.
    if (!FRegular)
        return TStream::ReadAt(APosition, ABuffer, ACount);
    const int Handle = fileno(FHandle);
    std::size_t Done = 0;
    // pread may return fewer bytes than asked. 0 is the end of the file, and an interrupted call
    // is retried. pread leaves the stream's position alone, as the contract allows.
    while (Done < ACount) {
        const ssize_t Count = pread(Handle, static_cast<char*>(ABuffer) + Done, ACount - Done,
                                    static_cast<off_t>(APosition + Done));
        if (Count == 0)
            break;
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count < 0)
            RaiseReadError(errno);
        Done += static_cast<std::size_t>(Count);
    }
    return Done;
#endif
}

std::string ExpandFileName(const std::string& AFile)
{
    // Only lexical: "a/../b" against /work gives /work/b, and symbolic links are not followed.
    return Utf8FromPath(std::filesystem::absolute(PathFromUtf8(AFile)).lexically_normal());
}

std::ifstream OpenInputFile(const std::string& AFile)
{
    // Expanded first, so that the error for a folder or a failed open names the full path.
    const std::string Path = ExpandFileName(AFile);
    RefuseFolder(Path);
    std::ifstream Input(PathFromUtf8(Path), std::ios::binary);
    if (!Input)
        RaiseOpenError(Path, errno);
    return Input;
}

}  // namespace Tessarune
