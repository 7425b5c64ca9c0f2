#include "session_base/view/secret_text.h"

SecretString take_secret_text(QString& text)
{
    QByteArray utf8 = text.toUtf8();
    SecretString secret(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    wipe_bytes(utf8);
    wipe_text(text);
    return secret;
}

void wipe_text(QString& text)
{
    // Written past the sharing on purpose: the field that shares the buffer
    // is to lose its copy as well.
    if (!text.isEmpty() && text.data_ptr().isMutable())
        wipe_memory(const_cast<QChar*>(text.constData()), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

void wipe_bytes(QByteArray& bytes)
{
    if (!bytes.isEmpty() && bytes.data_ptr().isMutable())
        wipe_memory(const_cast<char*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}
