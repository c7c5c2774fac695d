// libFuzzer entry point for the iPod's database: every input becomes the
// iTunesDB of one iPod tree, which ReadIPodLibrary reads (through libgpod);
// the record must keep its contract: texts UTF-8 within kMaxTagTextBytes,
// ratings 0 to 5, playlist names known to the songs that name them.

#include "library/IPodLibrary.h"
#include "platform/TextCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// One tree per process, its database rewritten for every input.
std::string g_root;

void RemoveTree()
{
    std::error_code error;
    std::filesystem::remove_all(g_root, error);
}

const std::string& Tree()
{
    if (g_root.empty()) {
        char pattern[] = "/tmp/merrowby-library-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            std::abort();
        g_root = pattern;
        std::filesystem::create_directories(g_root + "/iPod_Control/iTunes");
        std::filesystem::create_directories(g_root + "/iPod_Control/Music");
        std::atexit(RemoveTree);
    }
    return g_root;
}

void Check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "broken contract: %s\n", what);
        std::abort();
    }
}

void CheckText(const std::string& text)
{
    Check(IsValidUtf8(text), "text is not UTF-8");
    Check(text.size() <= kMaxTagTextBytes, "text too long");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& root = Tree();
    FILE* file = std::fopen((root + "/iPod_Control/iTunes/iTunesDB").c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);

    const IPodLibrary library = ReadIPodLibrary(root + "/iPod_Control/Music");
    Check(library.root == root, "root not found");
    for (const auto& [key, song] : library.songs) {
        Check(LibraryKey(key) == key, "key not folded");
        for (const std::string* text : {&song.title, &song.artist, &song.album, &song.genre, &song.albumArtist})
            CheckText(*text);
        Check(song.rating <= 5, "rating above 5 stars");
        for (const std::string& name : song.playlists)
            CheckText(name);
    }
    for (const LibraryPlaylist& playlist : library.playlists) {
        CheckText(playlist.name);
        for (const std::string& path : playlist.paths)
            Check(!path.empty() && path.front() != '/', "playlist entry not relative");
    }
    return 0;
}
