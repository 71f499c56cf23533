#include "BatchLookup.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <QStringBuilder>
#include <QStringEncoder>

namespace Tessarune {

namespace {

// Lines the engine takes at a time: enough to make taking them cheap, few
// enough that the workers end together and the progress moves.
constexpr qsizetype BlockLines = 8192;
constexpr unsigned MostWorkers = 8;

struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view AText) const { return std::hash<std::string_view>()(AText); }
};

}  // namespace

// The list's lines in UTF-8, a block of them at a time, each ended by LF.
// No line of the list holds a line break.
class TBatchLookup::TListLines final : public TLineSource {
public:
    TListLines(const QStringList& ALines, qsizetype ACount) : FLines(ALines), FCount(ACount) {}

    std::string_view Next(TLargeArray<char>& ASpare) override
    {
        const qsizetype Last = std::min(FNext + BlockLines, FCount);
        std::size_t Used = 0;
        for (; FNext < Last; ++FNext) {
            const QString& Line = FLines[FNext];
            ASpare.Reserve(Used + static_cast<std::size_t>(FEncoder.requiredSpace(Line.size())) + 1, Used);
            char* End = FEncoder.appendToBuffer(ASpare.Data() + Used, Line);
            *End++ = '\n';
            Used = static_cast<std::size_t>(End - ASpare.Data());
        }
        return {ASpare.Data(), Used};
    }

private:
    const QStringList& FLines;
    const qsizetype FCount;
    qsizetype FNext = 0;
    QStringEncoder FEncoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
};

// One worker's lookups: each line's result made of the list's own line, and
// each location converted once.
class TBatchLookup::TLookupWork final : public TBlockWork {
public:
    explicit TLookupWork(TBatchLookup& AOwner) : FOwner(AOwner), FLocator(*AOwner.FSet) {}

    // An error while looking up one line is that line's alone: it gets no
    // result line, and the run goes on.
    void Work(const TLineBlock& ABlock) override
    {
        FResults.clear();
        FLastFailed = -1;
        auto Index = static_cast<qsizetype>(ABlock.FirstLine);
        ForEachLineOf(ABlock.Lines, [&](std::string_view AAddress) {
            const QString& Line = FOwner.FLines[Index];
            if (!Line.isEmpty()) {
                try {
                    FResults.append(Line % QLatin1String("----") % FromUtf8(Location(AAddress)));
                } catch (const std::exception&) {
                    FLastFailed = Index;
                }
            }
            ++Index;
        });
    }

    void HandOn() override
    {
        FOwner.FResults.append(std::move(FResults));
        FResults = QStringList();
        FOwner.FLastFailed = std::max(FOwner.FLastFailed, FLastFailed);
    }

private:
    // A set of one QQWry file answers as the window always has; IPv4 texts
    // are read by the same rules in any set.
    std::string_view Location(std::string_view AAddress)
    {
        if (const TQQWryDatabase* Only = FOwner.FSet->OnlyQQWry()) {
            Only->Lookup(AAddress, FLocation);
            return FLocation.Location();
        }
        return FLocator.Find(AAddress, false).Location;
    }

    const QString& FromUtf8(std::string_view AText)
    {
        constexpr std::size_t MostLocations = 1 << 16;
        if (const auto Known = FLocations.find(AText); Known != FLocations.end())
            return Known->second;
        if (FLocations.size() >= MostLocations)
            FLocations.clear();
        const QString Text = QString::fromUtf8(AText.data(), static_cast<qsizetype>(AText.size()));
        return FLocations.emplace(std::string(AText), Text).first->second;
    }

    TBatchLookup& FOwner;
    TQQWryLocation FLocation;
    TLocator FLocator;
    QStringList FResults;
    qsizetype FLastFailed = -1;
    std::unordered_map<std::string, QString, TTextHash, std::equal_to<>> FLocations;
};

TBatchLookup::TBatchLookup(std::shared_ptr<const TDatabaseSet> ASet, QStringList ALines, qsizetype ACount,
                           TBatch::TProgress AProgress)
    : FSet(std::move(ASet)), FLines(std::move(ALines)), FCount(std::min(ACount, FLines.size())),
      FSource(std::make_unique<TListLines>(FLines, FCount))
{
    FResults.reserve(FCount + 1);  // room for the empty line a text box ends with
    const auto Blocks = static_cast<std::size_t>((FCount + BlockLines - 1) / BlockLines);
    const auto Workers = static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>({DefaultThreads(), MostWorkers, Blocks})));
    FBatch = std::make_unique<TBatch>(
        *FSource, [this] { return std::make_unique<TLookupWork>(*this); }, Workers, std::move(AProgress));
    FBatch->Start();
}

TBatchLookup::~TBatchLookup() = default;

QStringList TBatchLookup::TakeResults()
{
    FBatch->Finish();
    return std::move(FResults);
}

}  // namespace Tessarune
