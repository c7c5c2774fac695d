#pragma once

#include "AllocationProbe.h"
#include "ReadProbe.h"
#include "TempDir.h"
#include "songs/CSongInfo.h"

#include <memory>
#include <string>
#include <string_view>

// Writes bytes to a file named song.mp3 in dir and analyses it.
struct Analysed {
    std::unique_ptr<CSongInfo> song = std::make_unique<CSongInfo>();
    int32_t result = -1;
};

inline Analysed AnalyseBytes(const TempDir& dir, std::string_view bytes, std::string_view name = "song.mp3")
{
    Analysed a;
    a.song->SetFilePath(dir.Write(name, bytes));
    a.result = a.song->Analyse();
    return a;
}

// What analysing a file cost: bytes read from files and the largest single
// allocation (the test program's probes).
struct Cost {
    uint64_t bytesRead;
    size_t largestAllocation;
};

inline Cost AnalyseCost(const std::string& path, Analysed& a)
{
    a.song->SetFilePath(path);
    allocation_probe::Reset();
    const uint64_t before = read_probe::BytesRead();
    a.result = a.song->Analyse();
    return {read_probe::BytesRead() - before, allocation_probe::Largest()};
}
