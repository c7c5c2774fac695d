// Feeds files to the fuzz entry point without the fuzzing engine, so the
// seed corpus (and any saved finding) runs as an ordinary test.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

// Runs each named file, and each regular file directly inside a named directory, once through
// LLVMFuzzerTestOneInput. main expands the arguments and keeps the tally, while Replay loads one
// file whole and makes the call. A file or directory that cannot be read is noted and the run goes
// on, so the exit code speaks for the whole set: 2 without arguments, 1 after a failure or when
// nothing ran, otherwise 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace fs = std::filesystem;

namespace {

bool Replay(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The result is ignored: a finding shows itself by ending the process inside this call.
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIRECTORY...\n", argv[0]);
        return 2;
    }
    size_t replayed = 0;
    bool failed = false;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        std::error_code ec;
        if (!fs::is_directory(arg, ec)) {
            if (Replay(arg))
                ++replayed;
            else
                failed = true;
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(arg, ec))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        if (ec) {
            std::fprintf(stderr, "cannot list %s: %s\n", arg.c_str(), ec.message().c_str());
            failed = true;
        }
        // Sorted so that a failure reproduces in the same order on every run.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            if (Replay(file))
                ++replayed;
            else
                failed = true;
        }
    }
    std::printf("replayed %zu inputs\n", replayed);
    // An empty directory sets no failure flag, so without this check a test that ran nothing would
    // pass.
    if (replayed == 0) {
        std::fprintf(stderr, "no input found\n");
        return 1;
    }
    return failed ? 1 : 0;
}
