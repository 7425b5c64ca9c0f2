#pragma once

// Learns which certificate authorities a broker accepts for client
// certificates, from the certificate request of a throw-away TLS handshake.
// Used once per handle: create, find_async, run (blocks), read, free.

void* client_cert_finder_create();
void client_cert_finder_free(void* handle);
// Starts the search; a null or empty port means "443".
void client_cert_finder_find_async(void* handle, const char* host, const char* port);
// Runs the search to its end on the calling thread; the number of steps run.
int client_cert_finder_run(void* handle);
// 0 after a successful search, else the error's value.
int client_cert_finder_error_code(void* handle);
// The error's category name (such as "asio.ssl"), or null after success; also
// stored through `name` when that is not null.
const char* client_cert_finder_error_category(void* handle, const char** name);
unsigned client_cert_finder_num_issuer_names(void* handle);
// 0 when `index` is out of range; otherwise the room the name needs with its
// terminating NUL. With a buffer, copies as much of the name as fits in
// `size` bytes, always NUL-terminated, and never writes beyond `size`.
int client_cert_finder_get_issuer_name(void* handle, unsigned index, char* buffer, unsigned size);
