// The lines of an input file worked through in blocks, on one thread or
// many, their output written in input order.
#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

#include "Output.h"

namespace Tessarune {

struct TBatchOptions {
    // Threads that work on blocks at once; 1 works on the calling thread.
    unsigned Threads = 1;
    // Each line's output is written as soon as the line has arrived (on one
    // thread), rather than a block at a time.
    bool LineBuffered = false;
};

// What one thread does with a block of whole lines (see TLineBlocks):
// writes their output to AOutput.
using TBlockWork = std::function<void(std::string_view ALines, TLineBuffer& AOutput)>;

// Cuts AInput into blocks and has work made by AMakeWork, one for each
// thread, do them; writes their output to AOutput in input order. Memory
// stays within a few blocks for each thread, whatever the input's length.
// Raises std::runtime_error when the input cannot be read or the output
// written, and whatever a work raises.
void RunBlocks(std::FILE* AInput, std::FILE* AOutput, const TBatchOptions& AOptions,
               const std::function<TBlockWork()>& AMakeWork);

}  // namespace Tessarune
