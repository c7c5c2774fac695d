#include "songs/CSongInfo.h"

#include <cstdio>
#include <cstring>

std::string CSongInfo::GetBitrateText()
{
    if (m_strBitrateText.empty() && (m_flags & SIF_BITRATE))
        m_strBitrateText = std::to_string(m_bitrate) + " kbps";
    return m_strBitrateText;
}

std::string CSongInfo::GetSampleRateText()
{
    if (m_strSampleRateText.empty() && (m_flags & SIF_SAMPLERATE))
        m_strSampleRateText = std::to_string(m_sampleRate) + " Hz";
    return m_strSampleRateText;
}

std::string CSongInfo::GetDurationText()
{
    if (m_strDurationText.empty() && (m_flags & SIF_DURATION)) {
        const uint32_t h = m_duration / 3600;
        const uint32_t m = m_duration % 3600 / 60;
        const uint32_t s = m_duration % 60;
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
    title.resize(title.size() - SongExtension(title).size());
    return title;
}

bool CSongInfo::IsAppleDouble() const
{
    // The first bytes of the file are kept from the ID3v2 header read.
    return m_fileSize >= 4 && std::memcmp(m_id3Header, "\x00\x05\x16\x07", 4) == 0;
}
