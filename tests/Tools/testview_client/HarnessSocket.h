#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tools/testview_client/testviewcmd.pb.h"

// The harness's side of one test connection, over a plain blocking socket to
// 127.0.0.1. Every read gives up after a generous limit so that a broken
// server fails the test instead of hanging it.
class HarnessSocket
{
public:
    explicit HarnessSocket(unsigned short port);
    ~HarnessSocket();
    HarnessSocket(const HarnessSocket&) = delete;
    HarnessSocket& operator=(const HarnessSocket&) = delete;

    void send_raw(const std::vector<std::uint8_t>& bytes);
    void send(const TestViewCmd::Request& request);
    // The next answer; nullopt when the server closed the connection (or
    // nothing came within the limit).
    std::optional<TestViewCmd::Response> receive();
    // True when the server closed the connection without sending anything.
    bool closed_by_server();
    std::optional<TestViewCmd::Response> ask(const TestViewCmd::Request& request);
    void close();

private:
    bool read_exactly(std::uint8_t* out, size_t count);
    int m_fd = -1;
};

TestViewCmd::Request make_request(int trans_id, TestViewCmd::Request::RequestType type);
std::vector<std::uint8_t> frame_of(const std::string& body);
