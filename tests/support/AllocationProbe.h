#pragma once

#include <cstddef>

// The test program's operator new records the largest single request, so a
// test can prove that a lying size never turns into a huge allocation.
namespace allocation_probe {
void Reset();
size_t Largest();
} // namespace allocation_probe
