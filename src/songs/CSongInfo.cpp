/*
 * Fills one song's record of facts and derives its display and filter texts from it. Analyse
 * replaces the record with what the file's reader gives; undecided texts and library facts are
 * then settled on top of it. Derived texts are kept once made and nothing here clears them, so ask
 * for them only when the facts are final.
 */
#include "songs/CSongInfo.h"

#include "songs/LegacyTexts.h"
#include "songs/LibraryFacts.h"
#include "songs/Mp3Reader.h"
#include "songs/Mp4Reader.h"
#include "songs/SongFilter.h"

#include <cstdio>
#include <utility>

std::string CSongInfo::GetBitrateText()
{
    // Empty also means not made yet: without the flag nothing is kept, and a later call tries
    // again.
    if (m_strBitrateText.empty() && (m_facts.flags & SIF_BITRATE))
        m_strBitrateText = std::to_string(m_facts.bitrate) + " kbps";
    return m_strBitrateText;
}

std::string CSongInfo::GetSampleRateText()
{
    if (m_strSampleRateText.empty() && (m_facts.flags & SIF_SAMPLERATE))
        m_strSampleRateText = std::to_string(m_facts.sampleRate) + " Hz";
    return m_strSampleRateText;
}

std::string CSongInfo::GetDurationText()
{
    if (m_strDurationText.empty() && (m_facts.flags & SIF_DURATION)) {
        // 3725 seconds give 1, 2 and 5, shown as "1:02:05"; 65 give "1:05" and 5 just "5".
        const uint32_t h = m_facts.duration / 3600;
        const uint32_t m = m_facts.duration % 3600 / 60;
        const uint32_t s = m_facts.duration % 60;
        char text[32];
        if (h > 0)
            std::snprintf(text, sizeof text, "%u:%02u:%02u", h, m, s);
        else if (m > 0)
            std::snprintf(text, sizeof text, "%u:%02u", m, s);
        else
            std::snprintf(text, sizeof text, "%u", s);
        m_strDurationText = text;
    }
    return m_strDurationText;
}

std::string CSongInfo::GetDisplayFileName() const
{
    std::string title = GetFileTitle();
    // Cuts by length from the end: "a.mp3" has 5 bytes, less 4 leaves "a".
    title.resize(title.size() - SongExtension(title).size());
    return title;
}

int32_t CSongInfo::Analyse()
{
    if (!Open())
        return 0;
    // The file name alone picks the reader, not the content.
    Store(IsMp4FileName(GetFileName()) ? ReadMp4(*this) : ReadMp3(*this));
    Close();
    return m_facts.audio ? 1 : 0;
}

const std::string& CSongInfo::GetFilterTexts()
{
    // Never empty once made: the texts are joined by line breaks.
    if (m_strFilterTexts.empty()) {
        const std::string title = GetTitle();
        m_strFilterTexts = FoldSongTexts(title.empty() ? GetDisplayFileName() : title, m_facts.artist, m_facts.album);
    }
    return m_strFilterTexts;
}

void CSongInfo::SettleUndecidedTexts(std::optional<LegacyCodePage> lean)
{
    ::SettleUndecidedTexts(m_facts, lean);
}

void CSongInfo::Store(SongFacts facts)
{
    // Replaces the whole record, library facts included, so those must be taken after the
    // analysis.
    m_facts = std::move(facts);
}

void CSongInfo::TakeLibraryFacts(const IPodLibrary& library, const LibrarySong& song)
{
    // A file's own text, number or mark wins: the database only fills what
    // the file's tags leave out.
    FillLibraryFacts(library, song, m_facts);
}
