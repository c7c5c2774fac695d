#pragma once

#include <cstdint>

// Bytes this process has read from files so far, as the kernel counts them
// (rchar of /proc/self/io): a test can prove that a lying size never turns
// into a huge read.
namespace read_probe {
uint64_t BytesRead();
} // namespace read_probe
