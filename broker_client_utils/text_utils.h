#pragma once

#include <string>

struct x509_st;
struct X509_name_st;

// Logs `text` and then every error queued in the TLS library for this thread,
// all at the TLS-error severity.
void dump_sll_errors_to_log(const char* text);

// Escapes the five XML special characters; everything else is copied.
std::string html_encode(const std::string& value);

// Position of the first control character that XML 1.0 cannot carry (any
// below 0x20 but tab, LF and CR), or npos.
std::string::size_type find_unsendable_character(const std::string& text);

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD, so
// that text from outside can go wherever UTF-8 is required.
std::string valid_utf8(const std::string& text);
// The same for bytes in place; well-formed text is copied once, as it is.
std::string valid_utf8(const char* data, size_t size);

// Turns every lone CR into CR LF; a CR already followed by LF is kept as it is.
std::string cr_to_crlf(const std::string& text);

// "C=CA; O=Org; CN=srv": entries in certificate order, short names, UTF-8 values.
std::string StringifyX509Name(X509_name_st* name);
std::string GetX509SubjectName(x509_st* cert);
std::string GetX509IssuerName(x509_st* cert);
// Signed decimal serial number; -1 when it does not fit a long.
std::string GetX509SerialNumber(x509_st* cert);

// Release tag of the broker code.
const char* Vorix_Broker_Client_SDK_getVersion();
