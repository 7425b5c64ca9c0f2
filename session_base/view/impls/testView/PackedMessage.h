#pragma once

#include <cstdint>
#include <memory>
#include <vector>

// One framed message: the body length as 4 big-endian bytes, then the body.
template <typename Message>
class PackedMessage
{
public:
    explicit PackedMessage(std::shared_ptr<Message> message = std::shared_ptr<Message>()) : m_message(std::move(message))
    {
    }

    // Fills buffer with the frame; false (and buffer untouched) without a
    // message or when the body does not serialize.
    bool pack(std::vector<std::uint8_t>& buffer) const
    {
        if (!m_message)
            return false;
        const size_t size = m_message->ByteSizeLong();
        if (size > UINT32_MAX)
            return false;
        std::vector<std::uint8_t> frame(4 + size);
        encode_header(frame.data(), static_cast<std::uint32_t>(size));
        if (size != 0 && !m_message->SerializeToArray(frame.data() + 4, static_cast<int>(size)))
            return false;
        buffer.swap(frame);
        return true;
    }

    static void encode_header(std::uint8_t* out, std::uint32_t size)
    {
        out[0] = static_cast<std::uint8_t>(size >> 24);
        out[1] = static_cast<std::uint8_t>(size >> 16);
        out[2] = static_cast<std::uint8_t>(size >> 8);
        out[3] = static_cast<std::uint8_t>(size);
    }

    static std::uint32_t decode_header(const std::uint8_t* in)
    {
        return (std::uint32_t(in[0]) << 24) | (std::uint32_t(in[1]) << 16) | (std::uint32_t(in[2]) << 8) |
               std::uint32_t(in[3]);
    }

private:
    std::shared_ptr<Message> m_message;
};
