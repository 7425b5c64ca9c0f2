#include "broker_client_tools/QueryBrokerClient.h"

#include "broker_client_utils/broker_log.h"

#include <chrono>

namespace {

// Milliseconds per connection attempt; the 0 ends the walk.
const int kTimeouts[] = {1000, 5000, 10000, 20000, 0};

const char kVorixProbe[] = "<?xml version=\"1.0\"?>\r\n"
                           "<vorix-broker>\r\n"
                           "</vorix-broker>\r\n";
const char kKelmProbe[] = "<?xml version=\"1.0\"?>\r\n"
                          "<broker>\r\n"
                          "</broker>\r\n";

const int kPostTimeoutSeconds = 30;

template <class... Args>
void log_progress(const char* format, Args... args)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_PROGRESS, 0, format, args...);
}

template <class... Args>
void log_notable(const char* format, Args... args)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, 0, format, args...);
}

} // namespace

// Steps the kind being tried; logged so that the walk can be followed.
QueryBrokerClient::BROKER_TYPE& operator++(QueryBrokerClient::BROKER_TYPE& type, int)
{
    log_progress("ENTRY: %s %d", __PRETTY_FUNCTION__, int(type));
    type = static_cast<QueryBrokerClient::BROKER_TYPE>(int(type) + 1);
    return type;
}

QueryBrokerClient::TransportFactory QueryBrokerClient::default_transport_factory()
{
    return [] { return std::shared_ptr<IHttpsXmlClient>(CreateHttpsXmlClient()); };
}

QueryBrokerClient::QueryBrokerClient(const std::string& url, BROKER_TYPE type,
                                     TransportFactory make_transport, Clock now)
    : make_transport_(std::move(make_transport)), now_(std::move(now)), transport_(make_transport_()), type_(type),
      url_(url), single_(type != BROKER_UNKNOWN)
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
    handler_ = handler;
    try_next();
}

void QueryBrokerClient::update()
{
    // The transport's own connect limit ends at the connection; the try's
    // limit also covers the reply, so a slow broker is not taken on a short try.
    if (!reported_ && try_deadline_ && now_() >= *try_deadline_) {
        end_try("no answer within " + std::to_string(kTimeouts[timeout_position_] / 1000) + " s");
        return;
    }
    if (transport_)
        transport_->update(false);
}

bool QueryBrokerClient::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    // A completion renews the transport; the one waited on stays until the wait returns.
    std::shared_ptr<IHttpsXmlClient> transport = transport_;
    return transport && transport->wait_for_work(deadline);
}

void QueryBrokerClient::end_try(const std::string& reason)
{
    log_try_failed(reason);
    try_deadline_.reset();
    disconnect_from_broker();
    try_next();
}

void QueryBrokerClient::log_try_failed(const std::string& reason) const
{
    const char* kind = type_ == BROKER_VORIX ? "connection manager" : type_ == BROKER_KELM ? "Kelm broker" : "host";
    log_notable("Broker probe of %s as %s (limit %d s): %s", url_.c_str(), kind, kTimeouts[timeout_position_] / 1000,
                reason.c_str());
}

void QueryBrokerClient::disconnect_from_broker()
{
    if (transport_)
        transport_->disconnect();
}

void QueryBrokerClient::try_next()
{
    log_progress("ENTRY: %s %s", __PRETTY_FUNCTION__, single_ ? "single probe" : "auto probe");

    if (single_) {
        // One attempt with the longest limit; the step after it gives up.
        if (kTimeouts[timeout_position_ + 1] == 0) {
            set_broker_type(BROKER_UNKNOWN);
            return;
        }
        while (kTimeouts[timeout_position_ + 1] != 0)
            ++timeout_position_;
    } else {
        const BROKER_TYPE tried = type_;
        type_++;
        if (tried != BROKER_UNKNOWN && tried != BROKER_VORIX) {
            // Both kinds failed with this limit: the next, longer one.
            ++timeout_position_;
            if (kTimeouts[timeout_position_] == 0) {
                log_notable("Cannot determine connection type.  Abort connection.");
                set_broker_type(BROKER_UNKNOWN);
                return;
            }
            log_notable("Cannot determine connection type.  Try longer timeout %d sec per "
                        "protocol...",
                        kTimeouts[timeout_position_] / 1000);
            type_ = BROKER_UNKNOWN;
            type_++;
        }
    }

    renew_https_xml_client();
    try_deadline_ = now_() + std::chrono::milliseconds(kTimeouts[timeout_position_]);
    transport_->connect(
        url_, Security::MODE_NO_VERIFY,
        [this](IHttpsXmlClient::ConnectResult result) { handle_connect(result); },
        std::chrono::milliseconds(kTimeouts[timeout_position_]),
        type_ == BROKER_HARDHOST ? "4172" : "443");
}

void QueryBrokerClient::handle_connect(const IHttpsXmlClient::ConnectResult& result)
{
    const char* signature = __PRETTY_FUNCTION__;
    log_progress("ENTRY: %s, Result.value   = %d,", signature, int(result.value));
    log_progress("       %s, Result.err_msg = %s", signature, result.err_msg.c_str());
    log_progress("       %s, Result.typ_msg = %s", signature, result.typ_msg.c_str());
    if (reported_)
        return;

    switch (result.value) {
    case IHttpsXmlClient::ConnectResult::CONNECT_TIMEOUT:
        end_try("no connection within " + std::to_string(kTimeouts[timeout_position_] / 1000) + " s");
        return;
    case IHttpsXmlClient::ConnectResult::CONNECT_OK:
        break;
    default:
        log_try_failed(result.err_msg + ": " + result.typ_msg);
        try_deadline_.reset();
        disconnect_from_broker();
        set_broker_type(BROKER_PROBE_FAILED);
        return;
    }

    auto on_reply = [this](IHttpsXmlClient::PostResult reply) { handle_post_resp(reply); };
    switch (type_) {
    case BROKER_VORIX:
        transport_->http_post_with_xml_path("/vorix-broker/xml", kVorixProbe, on_reply,
                                            kPostTimeoutSeconds);
        break;
    case BROKER_KELM:
        transport_->http_post_with_xml_path("/broker/xml", kKelmProbe, on_reply,
                                            kPostTimeoutSeconds);
        break;
    case BROKER_HARDHOST:
        try_deadline_.reset();
        set_broker_type(BROKER_HARDHOST);
        break;
    default:
        break;
    }
}

void QueryBrokerClient::handle_post_resp(const IHttpsXmlClient::PostResult& result)
{
    log_progress("ENTRY: %s", __PRETTY_FUNCTION__);
    if (reported_)
        return;
    if (result.is_error) {
        log_progress("%s: '%s'. '%s'", "handle_post_resp", result.typ_msg.c_str(),
                     result.err_msg.c_str());
        log_try_failed(result.typ_msg + ": " + result.err_msg);
        try_deadline_.reset();
        try_next();
        return;
    }
    try_deadline_.reset();
    set_broker_type(type_);
}

void QueryBrokerClient::set_broker_type(BROKER_TYPE type)
{
    log_progress("ENTRY: %s %d", __PRETTY_FUNCTION__, int(type));
    reported_ = true;
    if (handler_)
        handler_(type);
}

void QueryBrokerClient::renew_https_xml_client()
{
    log_progress("ENTRY: %s", __PRETTY_FUNCTION__);
    // The transport whose completion is running now stays alive as the
    // previous one; it is no longer polled.
    previous_transport_ = transport_;
    transport_ = make_transport_();
}
