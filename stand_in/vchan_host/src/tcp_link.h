// The relay's TCP link, kept apart so that another platform's host can bring
// its own body. Sockets are plain ints; -1 is none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vchan_host {

// Binds and listens on host:port (port 0 picks one); *bound_port is the port.
int listen_on(const std::string &host, uint16_t port, uint16_t *bound_port, std::string *error);
int accept_one(int listener, std::string *error);
int connect_to(const std::string &host, uint16_t port, std::string *error);
bool send_all(int socket, const void *bytes, size_t length);
// False on end of stream or error before all bytes came.
bool receive_all(int socket, void *bytes, size_t length);
void shut_down(int socket);
void close_socket(int socket);

// A frame is a u32 little-endian length and that many bytes.
bool send_frame(int socket, const std::vector<uint8_t> &datagram);
// False at end of stream, on error, or on a length above max_length.
bool receive_frame(int socket, uint32_t max_length, std::vector<uint8_t> *datagram);

}  // namespace vchan_host
