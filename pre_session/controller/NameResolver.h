#pragma once

#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "pre_session/controller/IHostNameResolver.h"

// Looks up a host name on Boost.Asio's resolver; the system lookup runs on the
// resolver's own worker and its completion runs inside update(). One resolver
// per lookup: the addresses of an earlier lookup are not emptied.
class NameResolver : public IHostNameResolver
{
public:
    NameResolver();
    ~NameResolver() override;

    void resolve(const std::string& host) override;
    void update() override;
    bool wait_for_work(std::chrono::steady_clock::time_point deadline) override;
    bool isFinished() const override { return m_finished; }
    bool hasError() const override { return m_error; }
    bool addresses(AddressList& out) const override;

private:
    void handle_resolve(const boost::system::error_code& error,
                        const boost::asio::ip::tcp::resolver::results_type& results);

    boost::asio::io_context m_io;
    boost::asio::ip::tcp::resolver m_resolver;
    AddressList m_addresses;
    bool m_finished = false;
    bool m_error = true;
};
