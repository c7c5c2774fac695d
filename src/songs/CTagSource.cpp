#include "songs/CTagSource.h"

#include "songs/Id3Frame.h"

#include <algorithm>
#include <cstring>

uint64_t CTagSource::Remaining() const
{
    if (m_inMemory)
        return m_bytes.size() - m_position;
    const uint64_t position = m_file.GetPosition();
    return position < m_fileLength ? m_fileLength - position : 0;
}

uint32_t CTagSource::LoadUnsynchronised(uint32_t size)
{
    m_bytes.resize(static_cast<size_t>(std::min<uint64_t>(size, Remaining())));
    m_bytes.resize(m_file.Read(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
    RemoveUnsynchronisation(m_bytes);
    m_inMemory = true;
    m_position = 0;
    return static_cast<uint32_t>(m_bytes.size());
}

uint32_t CTagSource::Read(void* buffer, uint32_t count)
{
    if (!m_inMemory)
        return m_file.Read(buffer, count);
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(count, Remaining()));
    std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

bool CTagSource::ReadBody(uint32_t size, std::string& body)
{
    if (size > Remaining())
        return false;
    body.resize(size);
    return Read(body.data(), size) == size;
}

bool CTagSource::Skip(uint32_t size)
{
    if (size > Remaining())
        return false;
    if (m_inMemory)
        m_position += size;
    else
        m_file.Seek(m_file.GetPosition() + size);
    return true;
}
