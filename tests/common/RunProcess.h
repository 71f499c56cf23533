// Running a built program as a separate process from a test: its arguments,
// standard input and a working folder go in; its exit status, standard output
// and standard error come back.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace Tessarune {

struct TRun {
    int Status;  // the exit status, or -1 when the process did not exit
    std::string Out;
    std::string Err;
};

inline std::string ReadFile(const std::filesystem::path& APath)
{
    std::ifstream Input(APath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(Input), {});
}

inline void WriteFile(const std::filesystem::path& APath, std::string_view ABytes)
{
    std::ofstream(APath, std::ios::binary) << ABytes;
}

// AText in single quotes for the shell.
inline std::string Quoted(const std::string& AText)
{
    std::string Result = "'";
    for (char C : AText)
        Result += C == '\'' ? std::string("'\\''") : std::string(1, C);
    return Result + "'";
}

// A new empty folder under the temporary folder, named APrefix and a random number.
inline std::filesystem::path MakeTempFolder(const std::string& APrefix)
{
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / (APrefix + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(Folder);
    return Folder;
}

// Runs AProgram with AArgs (each quoted for the shell) and AInput on standard
// input, in AFolder; the files "stdin", "stdout" and "stderr" there carry the
// streams. TESSARUNE_DB, which would change the default database, is not
// passed on.
inline TRun RunProcess(const std::filesystem::path& AFolder, const std::string& AProgram,
                       const std::vector<std::string>& AArgs, std::string_view AInput = {})
{
    WriteFile(AFolder / "stdin", AInput);
    std::string Command = "cd " + Quoted(AFolder.string()) + " && unset TESSARUNE_DB && " + Quoted(AProgram);
    for (const std::string& Arg : AArgs)
        Command.append(" ").append(Quoted(Arg));
    Command += " <stdin >stdout 2>stderr";
    const int Status = std::system(Command.c_str());
    return {WIFEXITED(Status) ? WEXITSTATUS(Status) : -1, ReadFile(AFolder / "stdout"),
            ReadFile(AFolder / "stderr")};
}

}  // namespace Tessarune
