/*
 * Reads key and value pairs until rchar: turns up; 0 means it was not found.
 */
#include "ReadProbe.h"

#include <fstream>
#include <string>

namespace read_probe {

uint64_t BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return 0;
}

} // namespace read_probe
