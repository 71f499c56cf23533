#include "base/OutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#ifdef _WIN32
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "base/Stream.h"

namespace Tessarune {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void CannotCreate(const std::string& AFile, const std::string& AReason)
{
    throw EFCreateError("Cannot create file \"" + ExpandFileName(AFile) + "\". " + AReason);
}

[[noreturn]] void CannotWrite(const std::string& AFile, int AError)
{
    throw EFCreateError("Cannot write file \"" + ExpandFileName(AFile) + "\". " + std::strerror(AError));
}

void WriteToStandardOutput(std::string_view ABytes)
{
    const bool Written = ABytes.empty() || std::fwrite(ABytes.data(), 1, ABytes.size(), stdout) == ABytes.size();
    if (!Written || std::fflush(stdout) != 0)
        throw EFCreateError(std::string("Cannot write the output. ") + std::strerror(errno));
}

fs::path TemporaryNameFor(const fs::path& ATarget)
{
    fs::path Name = ATarget;
    Name += ".tmp-" + std::to_string(std::random_device{}());
    return Name;
}

#ifdef _WIN32

void ReplaceRegularFile(const std::string& AFile, const fs::path& ATarget, std::string_view ABytes)
{
    const fs::path Temporary = TemporaryNameFor(ATarget);
    const auto Fail = [&](const std::string& AReason) {
        std::error_code Ignored;
        fs::remove(Temporary, Ignored);
        CannotCreate(AFile, AReason);
    };
    errno = 0;
    std::ofstream Output(Temporary, std::ios::binary | std::ios::trunc);
    if (Output)
        Output.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
    Output.close();  // before a failure removes the file
    if (!Output)
        Fail(errno != 0 ? std::strerror(errno) : "Write error");
    std::error_code Error;
    fs::rename(Temporary, ATarget, Error);
    if (Error)
        Fail(Error.message());
}

void WriteFile(const std::string& AFile, std::string_view ABytes)
{
    ReplaceRegularFile(AFile, PathFromUtf8(AFile), ABytes);
}

#else

// The temporary name a file has while it is written, removed when SIGINT or
// SIGTERM ends the program meanwhile. One at a time.
class TTemporaryName {
public:
    explicit TTemporaryName(const fs::path& AName)
    {
        const std::string Name = AName.string();
        std::snprintf(Pending, sizeof Pending, "%s", Name.c_str());
        struct sigaction Action = {};
        Action.sa_handler = &RemoveAndEnd;
        sigemptyset(&Action.sa_mask);
        sigaction(SIGINT, &Action, &FPreviousInterrupt);
        sigaction(SIGTERM, &Action, &FPreviousTerminate);
    }
    ~TTemporaryName()
    {
        sigaction(SIGINT, &FPreviousInterrupt, nullptr);
        sigaction(SIGTERM, &FPreviousTerminate, nullptr);
        Pending[0] = '\0';
    }
    TTemporaryName(const TTemporaryName&) = delete;
    TTemporaryName& operator=(const TTemporaryName&) = delete;

    const char* Name() const { return Pending; }

private:
    static void RemoveAndEnd(int ASignal)
    {
        if (Pending[0] != '\0')
            unlink(Pending);
        signal(ASignal, SIG_DFL);
        raise(ASignal);
    }

    static inline char Pending[4096] = {};
    struct sigaction FPreviousInterrupt = {};
    struct sigaction FPreviousTerminate = {};
};

class TDescriptor {
public:
    explicit TDescriptor(int AValue) : FValue(AValue) {}
    ~TDescriptor()
    {
        if (FValue >= 0)
            close(FValue);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return FValue; }

private:
    int FValue;
};

// Writes all of ABytes; false, with errno set, when it cannot.
bool WriteAll(int ADescriptor, std::string_view ABytes)
{
    while (!ABytes.empty()) {
        const ssize_t Count = write(ADescriptor, ABytes.data(), ABytes.size());
        if (Count < 0 && errno == EINTR)
            continue;
        if (Count <= 0)
            return false;
        ABytes.remove_prefix(static_cast<std::size_t>(Count));
    }
    return true;
}

// The file APath names once its symbolic links are followed.
fs::path FollowLinks(fs::path APath)
{
    constexpr int MostLinks = 40;  // as the kernel follows them
    for (int Link = 0; Link < MostLinks; ++Link) {
        std::error_code Error;
        if (!fs::is_symlink(APath, Error))
            return APath;
        const fs::path Target = fs::read_symlink(APath, Error);
        if (Error)
            return APath;
        APath = Target.is_absolute() ? Target : APath.parent_path() / Target;
    }
    return APath;  // a loop: writing it fails as it should
}

void WriteThrough(const std::string& AFile, const fs::path& ATarget, std::string_view ABytes)
{
    const TDescriptor Output(open(ATarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (Output.Get() < 0)
        CannotCreate(AFile, std::strerror(errno));
    if (!WriteAll(Output.Get(), ABytes))
        CannotWrite(AFile, errno);
}

mode_t NewFileMode()
{
    const mode_t Mask = umask(0);
    umask(Mask);
    return 0666 & ~Mask;
}

// An unnamed file in AFolder where the system offers one, else a named one.
int OpenTemporary(const std::string& AFile, const fs::path& AFolder, const fs::path& ATarget,
                  std::optional<TTemporaryName>& AName)
{
    const int Unnamed = open(AFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (Unnamed >= 0)
        return Unnamed;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        CannotCreate(AFile, std::strerror(errno));
    AName.emplace(TemporaryNameFor(ATarget));
    const int Named = open(AName->Name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Named < 0) {
        const int Error = errno;
        AName.reset();
        CannotCreate(AFile, std::strerror(Error));
    }
    return Named;
}

void ReplaceRegularFile(const std::string& AFile, const fs::path& ATarget, const struct stat* AOld,
                        std::string_view ABytes)
{
    const fs::path Folder = ATarget.has_parent_path() ? ATarget.parent_path() : fs::path(".");
    std::optional<TTemporaryName> Name;
    const TDescriptor Output(OpenTemporary(AFile, Folder, ATarget, Name));
    const auto Fail = [&](int AError) {
        if (Name)
            unlink(Name->Name());
        CannotCreate(AFile, std::strerror(AError));
    };
    if (!WriteAll(Output.Get(), ABytes))
        Fail(errno);
    if (AOld) {
        fchmod(Output.Get(), AOld->st_mode & 07777);
        // The owner where the user may set it, else the group where that may be.
        if (fchown(Output.Get(), AOld->st_uid, AOld->st_gid) != 0 &&
            fchown(Output.Get(), static_cast<uid_t>(-1), AOld->st_gid) != 0) {
            // The new file is the user's own, as any file the user writes anew.
        }
    } else if (Name) {
        fchmod(Output.Get(), NewFileMode());
    }
    if (fsync(Output.Get()) != 0)
        Fail(errno);
    if (!Name) {
        // An unnamed file is named next to its target only to be renamed over it.
        Name.emplace(TemporaryNameFor(ATarget));
        const std::string Self = "/proc/self/fd/" + std::to_string(Output.Get());
        if (linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Name->Name(), AT_SYMLINK_FOLLOW) != 0) {
            const int Error = errno;
            Name.reset();
            CannotCreate(AFile, std::strerror(Error));
        }
    }
    if (rename(Name->Name(), ATarget.c_str()) != 0)
        Fail(errno);
    Name.reset();
    const TDescriptor Directory(open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Directory.Get() >= 0)
        fsync(Directory.Get());
}

void WriteFile(const std::string& AFile, std::string_view ABytes)
{
    const fs::path Target = FollowLinks(PathFromUtf8(AFile));
    struct stat Old;
    const bool Exists = stat(Target.c_str(), &Old) == 0;
    if (Exists && S_ISDIR(Old.st_mode))
        CannotCreate(AFile, std::strerror(EISDIR));
    if (Exists && !S_ISREG(Old.st_mode)) {
        WriteThrough(AFile, Target, ABytes);
        return;
    }
    ReplaceRegularFile(AFile, Target, Exists ? &Old : nullptr, ABytes);
}

#endif

}  // namespace

void WriteOutputFile(const std::string& AFile, std::string_view ABytes)
{
    if (AFile == StandardOutputName) {
        WriteToStandardOutput(ABytes);
        return;
    }
    WriteFile(AFile, ABytes);
}

}  // namespace Tessarune
