#include "cli/Commands.h"

#include "cli/InterruptToAbort.h"
#include "cli/ProgressLine.h"
#include "cli/SongTable.h"
#include "search/CIPodLocator.h"
#include "search/DeviceTexts.h"
#include "songs/CSongList.h"

#include <cstdio>

namespace {

class FoundCounter : public ISongFoundListener {
public:
    void OnSongFound(CSongInfo*) override
    {
        ++m_found;
        m_progress.Update("検索中: " + std::to_string(m_found) + " 曲");
    }
    void Finish() { m_progress.Finish(); }

private:
    int m_found = 0;
    ProgressLine m_progress;
};

} // namespace

int RunDevice()
{
    CIPodLocator locator;
    if (!locator.Locate()) {
        std::fprintf(stderr, "%s\n", kDeviceNotFound);
        return kExitFailure;
    }
    std::printf("%s\n%s\n%s\n%s\n", FormatDeviceLabelLine(locator).c_str(), locator.GetMusicPath().c_str(),
                FormatCapacityLine(locator).c_str(), FormatFreeSpaceLine(locator).c_str());
    return kExitSuccess;
}

int RunScan(const CliOptions& options)
{
    std::string root = options.root;
    if (options.device) {
        CIPodLocator locator;
        if (!locator.Locate()) {
            std::fprintf(stderr, "%s\n", kDeviceNotFound);
            return kExitFailure;
        }
        root = locator.GetMusicPath();
    }

    CSongList list;
    FoundCounter counter;
    {
        InterruptToAbort interrupt(list.m_bAbort);
        list.Search(root, &counter);
    }
    counter.Finish();

    std::vector<CSongInfo*> songs;
    songs.reserve(static_cast<size_t>(list.GetCount()));
    for (CSongInfo* song = list.GetFirst(); song != nullptr; song = list.GetNext())
        songs.push_back(song);
    const std::string out = options.json ? FormatSongJson(songs) : FormatSongTable(songs);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return list.m_bAbort.load() ? kExitAborted : kExitSuccess;
}
