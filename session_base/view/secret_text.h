#pragma once

#include <QByteArray>
#include <QString>

#include "session_base/secret/SecretString.h"

// Secrets typed into Qt's fields leave them through these: a QString read
// from a field shares the field's own buffer, so overwriting its characters
// where they lie wipes the field's copy too (the caller then empties the
// field). Buffers Qt keeps in read-only memory (literals) hold no typed
// secret and are left alone.

// The text as UTF-8 in a wiping buffer; the text's characters are wiped and
// the text emptied.
SecretString take_secret_text(QString& text);
// Overwrites the characters of `text` in every QString sharing them, then
// empties it.
void wipe_text(QString& text);
void wipe_bytes(QByteArray& bytes);
