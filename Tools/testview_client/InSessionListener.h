#pragma once

#include <memory>

namespace TestViewCmd
{
class Request;
class Response;
}  // namespace TestViewCmd

// Answers the harness's requests while a session runs. Called on the test
// server's thread; an empty result means "no direct answer".
class InSessionListener
{
public:
    virtual ~InSessionListener() {}
    virtual std::shared_ptr<TestViewCmd::Response> handleInSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) = 0;
};
