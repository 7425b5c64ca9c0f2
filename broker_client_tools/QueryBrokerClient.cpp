/*
 * Finds out what kind of server answers at a URL by connecting and posting a small request for
 * each kind in turn. get_broker_type starts the first try; after that the owner must keep calling
 * update, which polls the transport and enforces the time limit. Connection results lead to
 * handle_connect, replies to handle_post_resp, and a failed try either moves on through try_next
 * or ends the search. Each try gets a fresh transport. The outcome reaches the handler through
 * set_broker_type, and m_reported makes later results ignored.
 */
#include "broker_client_tools/QueryBrokerClient.h"

#include "broker_client_utils/broker_log.h"

#include <chrono>

namespace {

// Milliseconds per connection attempt; the 0 ends the walk.
const int kTimeouts[] = {1000, 5000, 10000, 20000, 0};

// The root element and the path posted to in handle_connect belong together; the reply's content
// is not examined, just whether the post succeeded.
const char kVorixProbe[] = "<?xml version=\"1.0\"?>\r\n"
                           "<vorix-broker>\r\n"
                           "</vorix-broker>\r\n";
const char kKelmProbe[] = "<?xml version=\"1.0\"?>\r\n"
                          "<broker>\r\n"
                          "</broker>\r\n";

// Longer than any limit in kTimeouts, so the try's own deadline normally ends a wait for a reply
// first.
const int kPostTimeoutSeconds = 30;

// The attributes have every caller's format checked against its arguments.
void log_progress(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_notable(const char* format, ...) __attribute__((format(printf, 1, 2)));

void log_progress(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    broker_log_message_v(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, HALV_OK, format, args);
    va_end(args);
}

void log_notable(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    broker_log_message_v(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK, format, args);
    va_end(args);
}

} // namespace

// Steps the kind being tried; logged so that the walk can be followed.
QueryBrokerClient::BROKER_TYPE& operator++(QueryBrokerClient::BROKER_TYPE& type, int)
{
    log_progress("ENTRY: %s %d", __PRETTY_FUNCTION__, int(type));
    // The walk depends on the numeric order of the enumerators: stepping from BROKER_UNKNOWN gives
    // the first kind to try.
    type = static_cast<QueryBrokerClient::BROKER_TYPE>(int(type) + 1);
    return type;
}

QueryBrokerClient::TransportFactory QueryBrokerClient::default_transport_factory()
{
    return [] { return std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()); };
}

// Initialising m_transport calls m_make_transport, so the class must declare the factory ahead of
// the transport. A known type selects a single probe; BROKER_UNKNOWN selects the walk over the
// kinds.
QueryBrokerClient::QueryBrokerClient(const std::string& url, BROKER_TYPE type,
                                     TransportFactory make_transport, Clock now)
    : m_make_transport(std::move(make_transport)), m_now(std::move(now)), m_transport(m_make_transport()), m_type(type),
      m_url(url), m_single(type != BROKER_UNKNOWN)
{
    log_progress("ENTRY: %s", __PRETTY_FUNCTION__);
}

QueryBrokerClient::~QueryBrokerClient()
{
    log_progress("ENTRY: %s", __PRETTY_FUNCTION__);
}

void QueryBrokerClient::get_broker_type(const QueryHandler& handler)
{
    log_progress("ENTRY: %s", __PRETTY_FUNCTION__);
    m_handler = handler;
    try_next();
}

void QueryBrokerClient::update()
{
    // The transport's own connect limit ends at the connection; the try's
    // limit also covers the reply, so a slow broker is not taken on a short try.
    if (!m_reported && m_try_deadline && m_now() >= *m_try_deadline) {
        // The position still names the limit of the running try, for example 5000 / 1000 gives "5
        // s".
        end_try("no answer within " + std::to_string(kTimeouts[m_timeout_position] / 1000) + " s");
        return;
    }
    if (m_transport)
        m_transport->update(false);
}

bool QueryBrokerClient::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    // A completion renews the transport; the one waited on stays until the wait returns.
    std::shared_ptr<IHttpsXmlClient> transport = m_transport;
    return transport && transport->wait_for_work(deadline);
}

// The order matters: the log line reads the kind and limit that try_next will change, and the
// disconnect must reach the old transport before it is replaced.
void QueryBrokerClient::end_try(const std::string& reason)
{
    log_try_failed(reason);
    m_try_deadline.reset();
    disconnect_from_broker();
    try_next();
}

void QueryBrokerClient::log_try_failed(const std::string& reason) const
{
    const char* kind = m_type == BROKER_VORIX ? "connection manager" : m_type == BROKER_KELM ? "Kelm broker" : "host";
    log_notable("Broker probe of %s as %s (limit %d s): %s", m_url.c_str(), kind, kTimeouts[m_timeout_position] / 1000,
                reason.c_str());
}

void QueryBrokerClient::disconnect_from_broker()
{
    if (m_transport)
        m_transport->disconnect();
}

// Picks the next kind and limit, then connects. The automatic walk tries both kinds at 1 s, then
// both at 5, 10 and 20 s, and reports BROKER_UNKNOWN after eight failed tries.
void QueryBrokerClient::try_next()
{
    log_progress("ENTRY: %s %s", __PRETTY_FUNCTION__, m_single ? "single probe" : "auto probe");

    if (m_single) {
        // One attempt with the longest limit; the step after it gives up.
        if (kTimeouts[m_timeout_position + 1] == 0) {
            set_broker_type(BROKER_UNKNOWN);
            return;
        }
        while (kTimeouts[m_timeout_position + 1] != 0)
            ++m_timeout_position;
    } else {
        // Remembered because the step below changes m_type before the test for a finished round.
        const BROKER_TYPE tried = m_type;
        m_type++;
        if (tried != BROKER_UNKNOWN && tried != BROKER_VORIX) {
            // Both kinds failed with this limit: the next, longer one.
            ++m_timeout_position;
            if (kTimeouts[m_timeout_position] == 0) {
                log_notable("Cannot determine connection type.  Abort connection.");
                set_broker_type(BROKER_UNKNOWN);
                return;
            }
            log_notable("Cannot determine connection type.  Try longer timeout %d sec per "
                        "protocol...",
                        kTimeouts[m_timeout_position] / 1000);
            // Starting again from BROKER_UNKNOWN makes the step land on the first kind, now with
            // the longer limit.
            m_type = BROKER_UNKNOWN;
            m_type++;
        }
    }

    renew_https_xml_client();
    // The clock starts before the connect, so connection and reply share one limit.
    m_try_deadline = m_now() + std::chrono::milliseconds(kTimeouts[m_timeout_position]);
    // With m_own_limit_only the transport gets a default-constructed limit, and the deadline
    // checked in update ends the try.
    const IHttpsXmlClient::ConnectTimeout transport_limit =
        m_own_limit_only ? IHttpsXmlClient::ConnectTimeout()
                         : IHttpsXmlClient::ConnectTimeout(std::chrono::milliseconds(kTimeouts[m_timeout_position]));
    m_transport->connect(
        m_url, Security::MODE_NO_VERIFY,
        [this](IHttpsXmlClient::ConnectResult result) { handle_connect(result); },
        transport_limit, m_type == BROKER_HARDHOST ? "4172" : "443");
}

// A timeout moves on to the next try, a successful connection sends the probe, and any other
// failure ends the search with BROKER_PROBE_FAILED.
void QueryBrokerClient::handle_connect(const IHttpsXmlClient::ConnectResult& result)
{
    const char* signature = __PRETTY_FUNCTION__;
    log_progress("ENTRY: %s, Result.value   = %d,", signature, int(result.value));
    log_progress("       %s, Result.err_msg = %s", signature, result.err_msg.c_str());
    log_progress("       %s, Result.typ_msg = %s", signature, result.typ_msg.c_str());
    if (m_reported)
        return;

    switch (result.value) {
    case IHttpsXmlClient::ConnectResult::CONNECT_TIMEOUT:
        end_try("no connection within " + std::to_string(kTimeouts[m_timeout_position] / 1000) + " s");
        return;
    case IHttpsXmlClient::ConnectResult::CONNECT_OK:
        break;
    default:
        log_try_failed(result.err_msg + ": " + result.typ_msg);
        // Stored before the report, so the values are in place when the handler runs.
        m_certificate_alert = result.certificate_alert;
        m_certificate_withheld = result.certificate_withheld;
        m_try_deadline.reset();
        disconnect_from_broker();
        set_broker_type(BROKER_PROBE_FAILED);
        return;
    }

    auto on_reply = [this](IHttpsXmlClient::PostResult reply) { handle_post_resp(reply); };
    switch (m_type) {
    case BROKER_VORIX:
        // The deadline stays set while the reply is awaited; handle_post_resp or update clears it.
        m_transport->http_post_repeatable("/vorix-broker/xml", kVorixProbe, on_reply, kPostTimeoutSeconds);
        break;
    case BROKER_KELM:
        m_transport->http_post_repeatable("/broker/xml", kKelmProbe, on_reply, kPostTimeoutSeconds);
        break;
    case BROKER_HARDHOST:
        // For a hard host the connection itself is the proof, so nothing is posted.
        m_try_deadline.reset();
        set_broker_type(BROKER_HARDHOST);
        break;
    default:
        break;
    }
}

void QueryBrokerClient::handle_post_resp(const IHttpsXmlClient::PostResult& result)
{
    log_progress("ENTRY: %s", __PRETTY_FUNCTION__);
    if (m_reported)
        return;
    if (result.is_error) {
        log_progress("%s: '%s'. '%s'", "handle_post_resp", result.typ_msg.c_str(),
                     result.err_msg.c_str());
        log_try_failed(result.typ_msg + ": " + result.err_msg);
        m_try_deadline.reset();
        if (!result.certificate_alert.empty()) {
            // The server has given its verdict on the client certificate;
            // every other kind and limit would meet the same one.
            m_certificate_alert = result.certificate_alert;
            m_certificate_withheld = result.certificate_withheld;
            disconnect_from_broker();
            set_broker_type(BROKER_PROBE_FAILED);
            return;
        }
        // Without a certificate alert, a failed post rules out just this kind with this limit, and
        // the walk goes on.
        try_next();
        return;
    }
    m_try_deadline.reset();
    // A reply without an error confirms the kind that was being tried.
    set_broker_type(m_type);
}

void QueryBrokerClient::set_broker_type(BROKER_TYPE type)
{
    log_progress("ENTRY: %s %d", __PRETTY_FUNCTION__, int(type));
    // Set before the handler is called, so a result arriving during or after that call is ignored.
    m_reported = true;
    if (m_handler)
        m_handler(type);
}

void QueryBrokerClient::renew_https_xml_client()
{
    log_progress("ENTRY: %s", __PRETTY_FUNCTION__);
    // The transport whose completion is running now stays alive as the
    // previous one; it is no longer polled.
    m_previous_transport = m_transport;
    m_transport = m_make_transport();
}
