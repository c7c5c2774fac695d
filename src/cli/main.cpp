// merrowby-cli: the command-line companion of the window.
#include <cstdio>
#include <cstring>

namespace {

constexpr char kUsage[] =
    "使い方:\n"
    "  merrowby-cli --help | --version\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("merrowby-cli %s\n", MERROWBY_VERSION);
        return 0;
    }
    if (argc < 2)
        std::fputs("merrowby-cli: コマンドがありません\n", stderr);
    else
        std::fprintf(stderr, "merrowby-cli: 不明な引数: %s\n", argv[1]);
    std::fputs(kUsage, stderr);
    return 2;
}
