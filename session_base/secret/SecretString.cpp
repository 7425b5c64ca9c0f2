/*
 * Keeps a secret in a heap block of exactly its size; moves hand the pointer over, and wipe()
 * cleanses the block before freeing it.
 */
#include "session_base/secret/SecretString.h"

#include <cstring>
#include <utility>

#include <openssl/crypto.h>

void wipe_memory(void* data, std::size_t size) noexcept
{
    if (data != nullptr && size > 0)
        OPENSSL_cleanse(data, size);
}

SecretString::SecretString(const char* data, std::size_t size)
{
    // Empty input allocates nothing, so m_data stays null and `data` may be null too.
    if (size == 0)
        return;
    m_data = new char[size];
    std::memcpy(m_data, data, size);
    m_size = size;
}

SecretString::SecretString(SecretString&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

SecretString& SecretString::operator=(SecretString&& other) noexcept
{
    // Without this check a self-move would wipe the very secret it should keep.
    if (this != &other)
    {
        wipe();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

void SecretString::wipe() noexcept
{
    wipe_memory(m_data, m_size);
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
}
