#pragma once

#include <memory>

namespace TestViewCmd
{
class Request;
class Response;
}  // namespace TestViewCmd

// What the test server needs of the view it serves: the two flags it shares
// with the view and the routing of requests it cannot answer itself. The test
// view implements it; the server's own tests use a fake.
class TestViewServerHost
{
public:
    virtual ~TestViewServerHost() {}

    // The harness has sent its start request.
    virtual void set_connected() = 0;
    virtual bool is_connected() const = 0;
    // False while the client shows a wait cursor.
    virtual bool is_cursor_normal() const = 0;
    // Empty when no handler gives a direct answer.
    virtual std::shared_ptr<TestViewCmd::Response> ProcessPreSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) = 0;
    virtual std::shared_ptr<TestViewCmd::Response> ProcessInSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) = 0;
};
