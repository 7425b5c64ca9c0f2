#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "session_base/smartcard/SmartcardToken.h"

// What a token tells about itself and its certificates, made fit to show:
// one line, valid UTF-8, control characters replaced, bounded in bytes.

// The most bytes a label, subject or issuer keeps for display.
constexpr std::size_t kCardTextLimit = 512;

// `text` as valid UTF-8 on one line: invalid sequences, C0 and C1 controls,
// DEL and the Unicode line and paragraph separators become U+FFFD; the
// bidirectional controls and invisible characters show as their code
// ("<U+202E>"); cut at a character boundary to at most `limit` bytes, with
// "..." at the end when cut.
std::string display_safe_text(const std::string& text, std::size_t limit = kCardTextLimit);

// The display fields of a DER certificate; nothing when it does not parse.
std::optional<SmartcardCertificate> describe_certificate(const std::vector<unsigned char>& id,
                                                         const std::vector<unsigned char>& der);

// The first 8 bytes of the SHA-256 digest of a DER certificate, as
// "AB:CD:..."; what tells apart two certificates whose names look alike.
std::string short_fingerprint(const std::vector<unsigned char>& der);

// The issuer of a DER certificate in the one-line form a TLS server's list of
// acceptable authorities is read in (X509_NAME_oneline into 256 bytes); empty
// when it does not parse.
std::string issuer_oneline(const std::vector<unsigned char>& der);
