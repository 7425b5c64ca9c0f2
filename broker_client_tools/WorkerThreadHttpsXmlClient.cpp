#include "broker_client_tools/WorkerThreadHttpsXmlClient.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include <openssl/x509.h>

#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/lingering_work.h"
#include "common/event/include/halv_types.h"

namespace {

// How long the worker drives the transport's I/O before it looks for calls
// queued meanwhile.
constexpr std::chrono::milliseconds kSlice{20};
// How long an idle worker (nothing in flight) waits for a call before it
// polls the transport once more.
constexpr std::chrono::milliseconds kIdleLook{1000};

using Step = std::function<void()>;

// Runs `step`; what it throws is logged, never let out of the worker.
void run_guarded(const Step& step, const char* what)
{
    try {
        step();
    } catch (const std::exception& e) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
                           "Transport worker: %s failed: %s", what, e.what());
    } catch (...) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
                           "Transport worker: %s failed", what);
    }
}

}  // namespace

// Owned by the decorator and by its worker; the transport inside is touched
// on the worker only (handlers the transport calls run there too, inside its
// I/O, while the worker holds this).
struct WorkerThreadHttpsXmlClient::Shared {
    std::shared_ptr<IHttpsXmlClient> inner;

    std::mutex mutex;
    std::condition_variable calls_queued;
    std::condition_variable results_queued;
    std::deque<Step> calls;    // for the worker
    std::deque<Step> results;  // for the owner
    int awaited = 0;           // connect and post results the owner has not yet run
    bool stopping = false;
    std::string local_ip;
    std::string hostname;

    void queue_call(Step call)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back(std::move(call));
        }
        calls_queued.notify_all();
    }

    void queue_result(Step result)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return;  // nobody waits for it any more
            results.push_back(std::move(result));
        }
        results_queued.notify_all();
    }

    // On the worker: what the transport recorded at its handshake, read as
    // its connect result is handed over.
    void record_local_names()
    {
        std::string ip = inner->get_connection_ip_address();
        std::string name = inner->get_hostname();
        std::lock_guard<std::mutex> lock(mutex);
        local_ip = std::move(ip);
        hostname = std::move(name);
    }

    static void work(const std::shared_ptr<Shared>& shared)
    {
        const LingeringWork lingering;
        shared->drive();
        // The connection goes with the worker, on its thread.
        run_guarded([&shared] { shared->inner->disconnect(); }, "disconnect");
        shared->inner.reset();
    }

    void drive()
    {
        for (;;) {
            std::deque<Step> queued;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stopping)
                    return;
                queued.swap(calls);
            }
            for (const Step& call : queued)
                run_guarded(call, "transport call");
            const auto slice_end = std::chrono::steady_clock::now() + kSlice;
            bool busy = false;
            run_guarded([this, &busy, slice_end] { busy = inner->wait_for_work(slice_end); }, "transport I/O");
            run_guarded([this] { inner->update(false); }, "transport I/O");
            if (busy)
                continue;
            std::unique_lock<std::mutex> lock(mutex);
            calls_queued.wait_for(lock, kIdleLook, [this] { return stopping || !calls.empty(); });
        }
    }

    // On the owner's thread: runs the results queued now; false when none was.
    bool run_results()
    {
        std::deque<Step> ready;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ready.swap(results);
            awaited -= static_cast<int>(ready.size());
        }
        for (Step& result : ready)
            result();
        return !ready.empty();
    }
};

WorkerThreadHttpsXmlClient::WorkerThreadHttpsXmlClient(std::shared_ptr<IHttpsXmlClient> inner)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->inner = std::move(inner);
    // Never joined: see the class comment.
    std::thread([shared = m_shared] { Shared::work(shared); }).detach();
}

WorkerThreadHttpsXmlClient::~WorkerThreadHttpsXmlClient()
{
    std::deque<Step> unclaimed;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stopping = true;
        unclaimed.swap(m_shared->results);
    }
    m_shared->calls_queued.notify_all();
    // The owner's handlers in results nobody will run go here, on its thread.
    unclaimed.clear();
}

void WorkerThreadHttpsXmlClient::connect(std::string const& url, Security::Modes mode, ConnectionHandler handler,
                                         ConnectTimeout const& timeout, std::string const& default_port)
{
    Shared* shared = m_shared.get();
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        ++shared->awaited;
    }
    ConnectionHandler on_worker = [shared, handler](ConnectResult result) {
        shared->record_local_names();
        shared->queue_result([handler, result] {
            if (handler)
                handler(result);
        });
    };
    shared->queue_call([shared, url, mode, on_worker, timeout, default_port] {
        shared->inner->connect(url, mode, on_worker, timeout, default_port);
    });
}

std::string WorkerThreadHttpsXmlClient::get_connection_ip_address()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->local_ip;
}

std::string WorkerThreadHttpsXmlClient::get_hostname()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->hostname;
}

void WorkerThreadHttpsXmlClient::set_client_log_id(std::string const& id)
{
    Shared* shared = m_shared.get();
    shared->queue_call([shared, id] { shared->inner->set_client_log_id(id); });
}

void WorkerThreadHttpsXmlClient::cancel()
{
    Shared* shared = m_shared.get();
    shared->queue_call([shared] { shared->inner->cancel(); });
}

void WorkerThreadHttpsXmlClient::update(bool block)
{
    for (;;) {
        m_shared->run_results();
        if (!block)
            return;
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        if (m_shared->awaited <= 0)
            return;
        m_shared->results_queued.wait(lock, [this] { return !m_shared->results.empty(); });
    }
}

bool WorkerThreadHttpsXmlClient::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        if (m_shared->awaited <= 0)
            return false;
        m_shared->results_queued.wait_until(lock, deadline, [this] { return !m_shared->results.empty(); });
    }
    m_shared->run_results();
    return true;
}

void WorkerThreadHttpsXmlClient::disconnect()
{
    Shared* shared = m_shared.get();
    shared->queue_call([shared] { shared->inner->disconnect(); });
}

void WorkerThreadHttpsXmlClient::delete_cookies()
{
    Shared* shared = m_shared.get();
    shared->queue_call([shared] { shared->inner->delete_cookies(); });
}

void WorkerThreadHttpsXmlClient::http_post(std::string const& xml, HttpPostHandler const& handler,
                                           int timeout_seconds)
{
    http_post_with_xml_path(std::string(), xml, handler, timeout_seconds);
}

void WorkerThreadHttpsXmlClient::http_post_with_xml_path(std::string const& path, std::string const& xml,
                                                         HttpPostHandler const& handler, int timeout_seconds)
{
    queue_post(path, xml, handler, timeout_seconds, false);
}

void WorkerThreadHttpsXmlClient::http_post_repeatable(std::string const& path, std::string const& xml,
                                                      HttpPostHandler const& handler, int timeout_seconds)
{
    queue_post(path, xml, handler, timeout_seconds, true);
}

void WorkerThreadHttpsXmlClient::queue_post(std::string const& path, std::string const& xml,
                                            HttpPostHandler const& handler, int timeout_seconds, bool repeatable)
{
    Shared* shared = m_shared.get();
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        ++shared->awaited;
    }
    HttpPostHandler on_worker = [shared, handler](PostResult result) {
        shared->queue_result([handler, result] {
            if (handler)
                handler(result);
        });
    };
    shared->queue_call([shared, path, xml, on_worker, timeout_seconds, repeatable] {
        // An empty path keeps the transport's own default path.
        if (repeatable)
            shared->inner->http_post_repeatable(path, xml, on_worker, timeout_seconds);
        else if (path.empty())
            shared->inner->http_post(xml, on_worker, timeout_seconds);
        else
            shared->inner->http_post_with_xml_path(path, xml, on_worker, timeout_seconds);
    });
}

void WorkerThreadHttpsXmlClient::set_rsa_signing_handler(RsaSigningHandler const& handler)
{
    Shared* shared = m_shared.get();
    shared->queue_call([shared, handler] { shared->inner->set_rsa_signing_handler(handler); });
}

void WorkerThreadHttpsXmlClient::set_client_certificate(x509_st* certificate)
{
    // The call runs later on the worker: it holds its own reference, so the
    // caller may let go of the certificate at once.
    std::shared_ptr<X509> held;
    if (certificate != nullptr && X509_up_ref(certificate) == 1)
        held.reset(certificate, X509_free);
    Shared* shared = m_shared.get();
    shared->queue_call([shared, held] { shared->inner->set_client_certificate(held.get()); });
}

void WorkerThreadHttpsXmlClient::set_server_certificate_taken(std::string const& sha256_fingerprint)
{
    Shared* shared = m_shared.get();
    shared->queue_call([shared, sha256_fingerprint] { shared->inner->set_server_certificate_taken(sha256_fingerprint); });
}

void WorkerThreadHttpsXmlClient::abort_connection()
{
    Shared* shared = m_shared.get();
    shared->queue_call([shared] { shared->inner->abort_connection(); });
}

std::shared_ptr<IHttpsXmlClient> run_on_worker_thread(std::shared_ptr<IHttpsXmlClient> transport)
{
    if (!transport || std::dynamic_pointer_cast<WorkerThreadHttpsXmlClient>(transport))
        return transport;
    return std::make_shared<WorkerThreadHttpsXmlClient>(std::move(transport));
}
