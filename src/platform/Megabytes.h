#pragma once

#include <cstdint>

// Sizes are shown in whole MiB, rounded down.
constexpr uint64_t ToMegabytes(uint64_t bytes)
{
    return bytes >> 20;
}
