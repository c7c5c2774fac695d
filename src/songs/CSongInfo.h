#pragma once

#include "library/IPodLibrary.h"
#include "songs/CMp3File.h"
#include "songs/SongFacts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One song file found by a search: its tag texts, its stream facts and the
// user's selection mark. The facts come as one record from a source: the
// file's own reader (ReadMp3 for its ID3 tags and first MPEG frame, ReadMp4
// for the atoms of an .m4a, .m4b or .m4p file), then what the iPod's own
// database adds. Texts are UTF-8.
class CSongInfo : public CMp3File {
public:
    ~CSongInfo() override = default;

    uint32_t GetFlags() const { return m_facts.flags; }
    uint64_t GetFileSize() const { return m_facts.fileSize; }
    std::string GetTitle() const { return m_facts.title; }
    std::string GetArtist() const { return m_facts.artist; }
    std::string GetAlbum() const { return m_facts.album; }
    std::string GetGenre() const { return m_facts.genre; }
    std::string GetAlbumArtist() const { return m_facts.albumArtist; }
    bool IsCompilation() const { return m_facts.compilation; }
    // The tag's readings for sorting; "" when it gives none.
    std::string GetTitleSort() const { return m_facts.titleSort; }
    std::string GetArtistSort() const { return m_facts.artistSort; }
    std::string GetAlbumSort() const { return m_facts.albumSort; }
    std::string GetAlbumArtistSort() const { return m_facts.albumArtistSort; }
    uint16_t GetBitrate() const { return m_facts.bitrate; }
    uint32_t GetSampleRate() const { return m_facts.sampleRate; }
    uint32_t GetDuration() const { return (m_facts.flags & SIF_DURATION) ? m_facts.duration : 0; }
    int32_t IsPodcast() const { return m_facts.podcast ? 1 : 0; }
    // Track and disc number and year; 0 when unknown.
    uint32_t GetTrack() const { return m_facts.track; }
    uint32_t GetDisc() const { return m_facts.disc; }
    uint32_t GetYear() const { return m_facts.year; }
    // What the analysis found the file to hold.
    SongFormat GetFormat() const { return m_facts.format; }
    // True for an AppleDouble file (macOS metadata named like the song it
    // belongs to), known by its first four bytes.
    bool IsAppleDouble() const { return m_facts.appleDouble; }
    // Analysis state, for diagnostics: where the first frame was found and the
    // number of frames the duration was worked out from.
    uint32_t GetStreamOffset() const { return m_facts.streamOffset; }
    uint32_t GetFrameCount() const { return m_facts.frameCount; }
    // From the iPod's database: rating (0 to 5 stars), play count, last
    // played and date added (seconds since 1970, 0 unknown), the playlists
    // holding the song; 0 and empty without one.
    uint32_t GetRating() const { return m_facts.rating; }
    uint32_t GetPlayCount() const { return m_facts.playCount; }
    int64_t GetLastPlayed() const { return m_facts.lastPlayed; }
    int64_t GetDateAdded() const { return m_facts.dateAdded; }
    uint64_t GetPersistentId() const { return m_facts.persistentId; }
    const SharedTexts& GetPlaylists() const { return m_facts.playlists; }
    // Legacy texts whose own bytes were clearly CP932, clearly Latin-1.
    uint32_t GetClearCp932Texts() const { return m_facts.clearCp932Texts; }
    uint32_t GetClearLatin1Texts() const { return m_facts.clearLatin1Texts; }
    // Decides the legacy texts the song's tag left open by the collection's
    // lean; without one, each keeps its guess.
    void SettleUndecidedTexts(std::optional<LegacyCodePage> lean);

    // Display texts, worked out on first request and then kept.
    std::string GetBitrateText();
    std::string GetSampleRateText();
    std::string GetDurationText();
    // The file name without its final song extension (".mp3", ".m4a",
    // ".m4b", ".m4p" in any letter case).
    std::string GetDisplayFileName() const;
    // The name (the title, else the display file name), artist and album
    // folded for the song pane's filter (FoldSongTexts), worked out on first
    // request and then kept.
    const std::string& GetFilterTexts();

    // Opens, analyses and closes the file: for an MP3 file its tags, then the
    // first MPEG frame; for an MP4 file its atoms. Gives 1 when audio was
    // found, else 0; a file that cannot be opened keeps the initial state.
    int32_t Analyse();
    // Takes what the iPod's database tells of the song: its rating, counts,
    // dates and playlists, and each text, number or mark the file's own tags
    // left out.
    void TakeLibraryFacts(const IPodLibrary& library, const LibrarySong& song);

private:
    // Takes the facts a source gives, in place of those held.
    void Store(SongFacts facts);

    SongFacts m_facts;
    std::string m_strBitrateText;
    std::string m_strSampleRateText;
    std::string m_strDurationText;
    std::string m_strFilterTexts;
};
