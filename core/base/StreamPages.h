// A stream's bytes read on demand, page by page, for work that needs a few
// dozen of them: the address or two of one command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Stream.h"

namespace Tessarune {

// An image of the whole stream, as long as the stream was when it was
// given, of which only the pages asked for are read, each once: what has
// been read never changes. Any number of threads may load and read at once.
class TStreamPages {
public:
    explicit TStreamPages(std::unique_ptr<TStream> AStream);
    TStreamPages(const TStreamPages&) = delete;
    TStreamPages& operator=(const TStreamPages&) = delete;

    const char* Data() const { return FImage.get(); }
    std::uint64_t Size() const { return FSize; }
    // Makes the image hold the stream's bytes from AOffset for ACount
    // bytes, those past Size() left out. Raises EReadError when the stream
    // has become shorter meanwhile, and lets the stream's errors through.
    void Load(std::uint64_t AOffset, std::uint64_t ACount) const;

    static constexpr std::uint64_t PageSize = 4096;

private:
    void ReadPages(std::uint64_t AFirst, std::uint64_t AEnd) const;

    std::unique_ptr<TStream> FStream;
    std::uint64_t FSize;
    struct TFreeImage {
        void operator()(char* AImage) const;
    };
    // Not cleared: the system hands out untouched pages without cost. Aligned
    // to the page, so that reading a page of the stream touches one page of
    // memory rather than two: on a virtual machine each first touch of a page
    // is a slow page fault.
    std::unique_ptr<char, TFreeImage> FImage;
    mutable std::mutex FMutex;
    mutable std::vector<bool> FLoaded;  // for each page
};

}  // namespace Tessarune
