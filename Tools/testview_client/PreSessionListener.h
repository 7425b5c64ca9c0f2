#pragma once

#include <memory>

namespace TestViewCmd
{
class Request;
class Response;
}  // namespace TestViewCmd

// Answers the harness's requests during the sign-in phase. Called on the test
// server's thread. An empty result means "no direct answer": the server then
// answers with the next page the client shows.
class PreSessionListener
{
public:
    virtual ~PreSessionListener() {}
    virtual std::shared_ptr<TestViewCmd::Response> handlePreSessionRequest(
        std::shared_ptr<TestViewCmd::Request> request) = 0;
};
