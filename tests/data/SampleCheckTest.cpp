// The check behind verify over the sample database: a file the builder
// wrote from real data, with texts shared in every way the builder shares
// them, holds nothing a reader would stumble on.
#include <gtest/gtest.h>

#include "base/Stream.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryCheck.h"

namespace Tessarune {
namespace {

TEST(SampleCheckTest, TheSampleDatabaseIsSound)
{
    TFileStream File(TESSARUNE_SAMPLE_DB);
    const TStreamBytes Bytes(File);
    const TQQWryCheckReport Report = CheckQQWry(Bytes.View());
    EXPECT_EQ(Report.Records, TQQWryFile(TESSARUNE_SAMPLE_DB).RecCount());
    EXPECT_EQ(Report.Problems, 0u);
    EXPECT_EQ(Report.Warnings, 0u);
    for (const TQQWryFinding& Finding : Report.Findings)
        ADD_FAILURE() << "offset " << Finding.Offset << ": " << Finding.Text;
}

}  // namespace
}  // namespace Tessarune
