#pragma once

#include "platform/TextCodec.h"
#include "songs/CMp3File.h"
#include "songs/SongFormat.h"

#include <cstdint>
#include <string>
#include <string_view>

// Fact flags: which facts of a song are known.
constexpr uint32_t SIF_TITLE = 0x01;
constexpr uint32_t SIF_ARTIST = 0x02;
constexpr uint32_t SIF_ALBUM = 0x04;
constexpr uint32_t SIF_BITRATE = 0x08;
constexpr uint32_t SIF_DURATION = 0x10;
constexpr uint32_t SIF_SAMPLERATE = 0x20;
constexpr uint32_t SIF_GENRE = 0x80;

// The most of a tag text's stored bytes that is read (an ID3 frame body, an MP4
// value), and the most of a text that is kept: no title needs more, and a
// lying size costs no more memory.
constexpr uint32_t kMaxTagTextBytes = 64 * 1024;

class CFallbackSearch;
class CTagSource;

// One song file found by a search: its tag texts, its stream facts and the
// user's selection mark. An MP3 file is described by its ID3 tags and first
// MPEG frame, an MP4 file (.m4a, .m4b, .m4p) by its atoms. Texts are UTF-8.
class CSongInfo : public CMp3File {
public:
    ~CSongInfo() override = default;

    uint32_t GetFlags() const { return m_flags; }
    uint32_t GetFileSize() const { return m_fileSize; }
    std::string GetTitle() const { return m_strTitle; }
    std::string GetArtist() const { return m_strArtist; }
    std::string GetAlbum() const { return m_strAlbum; }
    std::string GetGenre() const { return m_strGenre; }
    uint16_t GetBitrate() const { return m_bitrate; }
    uint16_t GetSampleRate() const { return m_sampleRate; }
    uint32_t GetDuration() const { return (m_flags & SIF_DURATION) ? m_duration : 0; }
    int32_t IsPodcast() const { return m_bPodcast; }
    // Track and disc number and year; 0 when unknown.
    uint32_t GetTrack() const { return m_track; }
    uint32_t GetDisc() const { return m_disc; }
    uint32_t GetYear() const { return m_year; }
    // What the analysis found the file to hold.
    SongFormat GetFormat() const { return m_format; }
    // True for an AppleDouble file (macOS metadata named like the song it
    // belongs to), known by its first four bytes.
    bool IsAppleDouble() const;
    // Analysis state, for diagnostics: where the first frame was found and the
    // number of frames the duration was worked out from.
    uint32_t GetStreamOffset() const { return m_streamOffset; }
    uint32_t GetFrameCount() const { return m_frameCount; }

    // Display texts, worked out on first request and then kept.
    std::string GetBitrateText();
    std::string GetSampleRateText();
    std::string GetDurationText();
    // The file name without its final song extension (".mp3", ".m4a",
    // ".m4b", ".m4p" in any letter case).
    std::string GetDisplayFileName() const;

    // Opens, analyses and closes the file: for an MP3 file its tags, then the
    // first MPEG frame; for an MP4 file its atoms. Gives 1 when audio was
    // found, else 0; a file that cannot be opened keeps the initial state.
    int32_t Analyse();

private:
    // Stream analysis.
    int32_t AnalyseOpenFile();
    int32_t AnalyseMp4();
    int32_t ReadID3v2Header();
    int32_t FindID3v1();
    int32_t AnalyseStreamFromStart();
    int32_t AnalyseStreamAfterTag();
    int32_t AnalyseStream();
    int32_t FindFrameSync();
    int32_t DecodeFrameHeader();
    int32_t ReadVbrHeader();

    // Tag reading.
    // The frame walk, then the fallback search when it stopped early.
    int32_t ReadTag();
    int32_t ReadFrames22();
    int32_t ReadFrames23();
    int32_t ReadFrame22(uint32_t& consumed);
    int32_t ReadFrame23(uint32_t& consumed);
    // The text field and fact flag of a version 2.2 or 2.3 frame ID, or none.
    std::string* FieldOfFrame(std::string_view id, uint32_t& flag);
    // The number a track, disc or year frame ID fills, or none.
    uint32_t* NumberOfFrame(std::string_view id, bool& isYear);
    bool KeepsFrame(std::string_view id);
    void StoreFrame22(std::string_view id, std::string_view body, TextEnd end);
    void StoreFrame23(std::string_view id, std::string_view body, TextEnd end);
    // Looks for title, artist and album, those still missing, in the raw tag
    // bytes of a version 2.3 tag, all in one pass.
    void FallbackFind23(CFallbackSearch& search);
    int32_t ReadID3v1();
    uint32_t SkipExtendedHeader();
    // True while frames may follow after consumed bytes of the frame area.
    bool FrameAreaGoesOn(uint32_t consumed, uint32_t headerSize);

    int32_t m_bPodcast = 0;
    uint32_t m_track = 0;
    uint32_t m_disc = 0;
    uint32_t m_year = 0;
    SongFormat m_format = SongFormat::Unknown;
    uint8_t m_id3Header[10] = {};
    uint8_t m_tagVersion = 0;
    uint32_t m_flags = 0;
    uint32_t m_fileSize = 0;
    uint32_t m_streamOffset = 0;
    uint32_t m_tagSize = 0;
    uint8_t m_headerVersion = 0;
    std::string m_strTitle;
    std::string m_strArtist;
    std::string m_strAlbum;
    std::string m_strGenre;
    int32_t m_bFirstFrameSeen = 0;
    uint32_t m_frameCount = 0;
    uint16_t m_bitrate = 0;
    uint16_t m_sampleRate = 0;
    uint32_t m_duration = 0;
    std::string m_strBitrateText;
    std::string m_strSampleRateText;
    std::string m_strDurationText;

    // Where the frame walk reads from; set only while Analyse runs.
    CTagSource* m_pTag = nullptr;
};
