#include "pre_session/controller/NameResolver.h"

NameResolver::NameResolver() : m_resolver(m_io)
{
}

NameResolver::~NameResolver() = default;

void NameResolver::resolve(const std::string& host)
{
    m_finished = false;
    m_error = true;
    m_io.restart();
    m_resolver.async_resolve(
        host, std::string(), boost::asio::ip::tcp::resolver::address_configured,
        [this](const boost::system::error_code& error, const boost::asio::ip::tcp::resolver::results_type& results) {
            handle_resolve(error, results);
        });
}

void NameResolver::update()
{
    // A poll that ran out of work leaves the context stopped; it must be
    // restarted before it can run the lookup's completion.
    if (m_io.stopped())
        m_io.restart();
    m_io.poll();
}

bool NameResolver::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    if (m_finished)
        return false;
    if (m_io.stopped())
        m_io.restart();
    // Out of work without an answer (no lookup started): nothing to wait for.
    return m_io.run_one_until(deadline) != 0 || !m_io.stopped();
}

void NameResolver::handle_resolve(const boost::system::error_code& error,
                                  const boost::asio::ip::tcp::resolver::results_type& results)
{
    if (!error)
    {
        for (const auto& entry : results)
            m_addresses.push_back(entry.endpoint().address().to_string());
        m_error = false;
    }
    m_finished = true;
}

bool NameResolver::addresses(AddressList& out) const
{
    if (!m_finished || m_error)
        return false;
    out.insert(out.end(), m_addresses.begin(), m_addresses.end());
    return true;
}
