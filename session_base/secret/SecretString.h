#pragma once

#include <cstddef>
#include <string_view>

// A secret (a PIN, a password) in memory that is overwritten before it is
// released, whichever way its holder ends. The characters always live on
// the heap, never inside the object (as a short std::string keeps them), so
// that moving a secret moves a pointer and leaves no copy on a stack. It
// cannot be copied by accident: clone() says so where a copy is meant.
class SecretString
{
public:
    SecretString() = default;
    SecretString(const char* data, std::size_t size);
    explicit SecretString(std::string_view text) : SecretString(text.data(), text.size()) {}
    SecretString(SecretString&& other) noexcept;
    SecretString& operator=(SecretString&& other) noexcept;
    SecretString(const SecretString&) = delete;
    SecretString& operator=(const SecretString&) = delete;
    ~SecretString() { wipe(); }

    SecretString clone() const { return SecretString(m_data, m_size); }
    // Overwrites the characters and lets the memory go; empty afterwards.
    void wipe() noexcept;

    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    // The characters, not NUL-terminated; null while empty.
    const char* data() const { return m_data; }
    std::string_view view() const { return std::string_view(m_data ? m_data : "", m_size); }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
};

// Overwrites `size` bytes at `data` in a way the compiler keeps.
void wipe_memory(void* data, std::size_t size) noexcept;
