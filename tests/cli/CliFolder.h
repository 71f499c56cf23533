// A folder of a test's own, where tessarune-cli runs as a separate process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "RunProcess.h"

namespace Tessarune {

class TCliFolderTest : public ::testing::Test {
protected:
    void SetUp() override { FFolder = MakeTempFolder("tessarune-cli-"); }
    void TearDown() override { std::filesystem::remove_all(FFolder); }

    std::string Path(const std::string& AName) const { return (FFolder / AName).string(); }

    // Runs tessarune-cli with AArgs and AInput on standard input, in the test's folder.
    TRun Run(const std::vector<std::string>& AArgs, std::string_view AInput = {}) const
    {
        return RunProcess(FFolder, TESSARUNE_CLI, AArgs, AInput);
    }

    std::filesystem::path FFolder;
};

}  // namespace Tessarune
