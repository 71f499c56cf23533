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

// Lines a worker takes at a time: enough to make taking them cheap, few
// enough that the workers end together.
constexpr qsizetype ChunkLines = 8192;
constexpr unsigned MostWorkers = 8;

struct TTextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view AText) const { return std::hash<std::string_view>()(AText); }
};

}  // namespace

// Texts between the list and the database for one worker: one buffer for
// the addresses, and each location converted once.
class TBatchLookup::TTextConverter {
public:
    std::string_view ToUtf8(const QString& AText)
    {
        FUtf8.resize(static_cast<std::size_t>(FEncoder.requiredSpace(AText.size())));
        char* End = FEncoder.appendToBuffer(FUtf8.data(), AText);
        return {FUtf8.data(), static_cast<std::size_t>(End - FUtf8.data())};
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

private:
    QStringEncoder FEncoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    std::string FUtf8;
    std::unordered_map<std::string, QString, TTextHash, std::equal_to<>> FLocations;
};

TBatchLookup::TBatchLookup(std::shared_ptr<const TQQWryDatabase> ADatabase, QStringList ALines, qsizetype ACount)
    : FDatabase(std::move(ADatabase)), FLines(std::move(ALines)), FCount(std::min(ACount, FLines.size()))
{
    FChunks.resize(static_cast<std::size_t>((FCount + ChunkLines - 1) / ChunkLines));
    const std::size_t Workers =
        std::min<std::size_t>({std::max(std::thread::hardware_concurrency(), 1u), MostWorkers, FChunks.size()});
    FWorking = Workers;
    FWorkers.reserve(Workers);
    try {
        for (std::size_t I = 0; I < Workers; ++I)
            FWorkers.emplace_back([this] { Work(); });
    } catch (...) {
        // The workers started end once no chunk is left; running threads
        // must not be destroyed.
        FNextChunk = static_cast<qsizetype>(FChunks.size());
        for (std::thread& Worker : FWorkers)
            Worker.join();
        throw;
    }
}

TBatchLookup::~TBatchLookup()
{
    for (std::thread& Worker : FWorkers)
        Worker.join();
}

void TBatchLookup::Work()
{
    TTextConverter Converter;
    TQQWryLocation Location;
    for (qsizetype Chunk; (Chunk = FNextChunk.fetch_add(1)) < static_cast<qsizetype>(FChunks.size());)
        LookUp(Chunk, Converter, Location);
    const std::lock_guard Lock(FLock);
    if (--FWorking == 0)
        FFinished.notify_all();
}

// An error while looking up one line is that line's alone: it gets no
// result line, and the run goes on.
void TBatchLookup::LookUp(qsizetype AChunk, TTextConverter& AConverter, TQQWryLocation& ALocation)
{
    TChunk& Chunk = FChunks[static_cast<std::size_t>(AChunk)];
    const qsizetype First = AChunk * ChunkLines;
    const qsizetype Last = std::min(First + ChunkLines, FCount);
    Chunk.Results.reserve(Last - First);
    for (qsizetype I = First; I < Last; ++I) {
        const QString& Line = FLines[I];
        if (Line.isEmpty())
            continue;
        try {
            FDatabase->Lookup(AConverter.ToUtf8(Line), ALocation);
            Chunk.Results.append(Line % QLatin1String("----") % AConverter.FromUtf8(ALocation.Location()));
        } catch (const std::exception&) {
            Chunk.LastFailed = I;
        }
    }
    FDone.fetch_add(Last - First, std::memory_order_relaxed);
}

bool TBatchLookup::WaitFor(std::chrono::milliseconds ATimeout)
{
    std::unique_lock Lock(FLock);
    return FFinished.wait_for(Lock, ATimeout, [this] { return FWorking == 0; });
}

QStringList TBatchLookup::TakeResults()
{
    {
        std::unique_lock Lock(FLock);
        FFinished.wait(Lock, [this] { return FWorking == 0; });
    }
    QStringList Results;
    Results.reserve(FCount + 1);  // room for the empty line a text box ends with
    for (TChunk& Chunk : FChunks)
        Results.append(std::move(Chunk.Results));
    return Results;
}

qsizetype TBatchLookup::LastFailedLine() const
{
    qsizetype Last = -1;
    for (const TChunk& Chunk : FChunks)
        Last = std::max(Last, Chunk.LastFailed);
    return Last;
}

}  // namespace Tessarune
