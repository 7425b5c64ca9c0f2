/*
 * Records each connect and post and completes them from update(), once both a handler and a result
 * are there, whichever came first. One handler and one result of each kind are held at a time, so
 * a later one replaces an earlier one still waiting.
 */
#include "tests/broker_kelm_client/KelmMockTransport.h"

#include <cstring>

IHttpsXmlClient::PostResult parsed_reply(const std::string& xml)
{
    IHttpsXmlClient::PostResult result;
    // The parsed nodes point into this buffer, so the result carries both and keeps them alive
    // together.
    result.reply_buffer = std::shared_ptr<char[]>(new char[xml.size() + 1]);
    std::memcpy(result.reply_buffer.get(), xml.c_str(), xml.size() + 1);
    result.document = std::make_shared<rapidxml::xml_document<char>>();
    result.document->parse<0>(result.reply_buffer.get());
    return result;
}

void KelmMockTransport::reply(const std::string& xml)
{
    reply_result(parsed_reply(xml));
}

void KelmMockTransport::reply_result(PostResult result)
{
    post_result_ = std::move(result);
}

void KelmMockTransport::connect_result(ConnectResult result)
{
    connect_result_ = std::move(result);
}

void KelmMockTransport::connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                                ConnectTimeout const& timeout, std::string const& default_port)
{
    connects.push_back(Connect{url, mode, timeout, default_port});
    connect_handler_ = std::move(handler);
}

void KelmMockTransport::update(bool)
{
    ++updates;
    if (connect_handler_ && connect_result_) {
        // Handler and result are taken out before the call, so the handler can start a new request
        // without having it wiped on return. A post made here can still complete in the same
        // update, below.
        auto handler = std::move(connect_handler_);
        connect_handler_ = nullptr;
        auto result = *connect_result_;
        connect_result_.reset();
        handler(result);
    }
    if (post_handler_ && post_result_) {
        auto handler = std::move(post_handler_);
        post_handler_ = nullptr;
        auto result = *post_result_;
        post_result_.reset();
        handler(result);
    }
}

void KelmMockTransport::http_post(std::string const& xml, HttpPostHandler const& handler, int timeout_seconds)
{
    http_post_with_xml_path("/broker/xml", xml, handler, timeout_seconds);
}

void KelmMockTransport::http_post_with_xml_path(std::string const& path, std::string const& xml,
                                                HttpPostHandler const& handler, int timeout_seconds)
{
    posts.push_back(Post{path, xml, timeout_seconds});
    post_handler_ = handler;
}
