/*
 * Moves the calls of a wrapped transport onto a detached worker thread and brings their results
 * back to the owner. A public operation packs its arguments into a job; the worker pops it, runs
 * it and then lets the inner transport do its blocking network work. Results are put on a
 * completion queue, which the owner empties through update or wait_for_work, so handlers run on
 * the owner's thread. When a timed wait for a job runs out, the worker calls the keep-alive
 * function instead. Decorator and thread share the Worker object, and results reach the completion
 * queue through a weak pointer, so either side can go first.
 */
#include "broker_client_tools/HttpsXmlClientKeepAlive.h"

#include "broker_client_tools/SharedHttpsXmlClient.h"
#include "broker_client_utils/broker_log.h"
#include "broker_client_utils/lingering_work.h"
#include "common/event/include/halv_types.h"

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <openssl/x509.h>

namespace {

// The format must hold exactly one %s, since text is the single argument passed on.
void log_detail(const char* format, const char* text)
{
    BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_DETAIL, HALV_OK, format, text);
}

// Runs `work`; an exception becomes its text, so that nothing thrown on the
// worker can end the process.
template <class Work>
bool run_catching(Work&& work, std::string& error)
{
    // The error text is written only on failure; after success it keeps whatever the caller had in
    // it.
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown exception";
    }
    return false;
}

} // namespace

// State shared by the decorator and the detached thread, each holding a shared_ptr, so it lives
// until the later of the two lets go. The keepalive_mutex guards the period, the keep-alive
// function and its flags, the thread id, the lingering count and ended.
struct HttpsXmlClientKeepAlive::Worker {
    using Period = HttpsXmlClientKeepAlive::Period;

    // A queued transport call; `fail` reports an exception thrown while the
    // call (or the network work after it) ran, to whoever waits for its result.
    struct Job {
        std::function<void()> run;
        // May be empty, as it is for cancel, disconnect and the setters; it is therefore tested
        // before each call.
        std::function<void(const std::string&)> fail;
    };

    Worker(std::shared_ptr<IHttpsXmlClient> transport, Period keepalive_period,
           std::function<void()> keepalive_function)
        : inner(std::move(transport)), period(keepalive_period), keepalive(std::move(keepalive_function))
    {
    }

    std::shared_ptr<IHttpsXmlClient> inner;
    bounded_buffer<Job> jobs;

    std::mutex keepalive_mutex;
    // Signalled when keepalive_running turns false; stop_keepalives waits on it.
    std::condition_variable keepalive_idle;
    Period period;
    std::function<void()> keepalive;
    // Cleared by stop_keepalives and set again by connect, so after a cancel or disconnect no
    // keep-alive goes out until the next connect.
    bool keepalive_enabled = true;
    // True while the keep-alive function runs with the mutex released, which is how another thread
    // can tell that a call is in progress.
    bool keepalive_running = false;
    // Holds the id of no thread until run() fills it in, so an earlier comparison cannot match a
    // caller by mistake.
    std::thread::id thread;
    // Set when the decorator goes while the thread still runs; released by
    // the thread as its very last step.
    std::unique_ptr<LingeringWork> lingering;
    // Once the thread has finished, abandon must not create a lingering count, because nothing
    // would release it.
    bool ended = false;

    // Atomic because the worker's loop reads it without taking the mutex.
    std::atomic<bool> stop{false};

    static void run(const std::shared_ptr<Worker>& worker)
    {
        {
            // Written under the mutex because stop_keepalives compares it from other threads.
            std::lock_guard<std::mutex> lock(worker->keepalive_mutex);
            worker->thread = std::this_thread::get_id();
        }
        worker->process_queues();
        worker->finish();
    }

    // Stops keep-alives and waits for one in progress, unless called from
    // the keep-alive function itself.
    void stop_keepalives()
    {
        std::unique_lock<std::mutex> lock(keepalive_mutex);
        keepalive_enabled = false;
        // The worker itself gets here when the keep-alive function calls cancel or disconnect;
        // waiting would then be waiting for its own return, a deadlock.
        if (std::this_thread::get_id() == thread)
            return;
        // The wait releases the mutex, which the worker needs in order to clear keepalive_running.
        keepalive_idle.wait(lock, [this] { return !keepalive_running; });
    }

    // The decorator goes: the thread ends at its next look, and counts as
    // lingering work until then.
    void abandon()
    {
        {
            // The count is made before stop is set, so the thread cannot start winding down
            // uncounted.
            std::lock_guard<std::mutex> lock(keepalive_mutex);
            if (!ended)
                lingering = std::make_unique<LingeringWork>();
        }
        // Set before the queue is deactivated, so a pop that returns because of the deactivation
        // finds stop already true and the loop ends.
        stop.store(true);
        jobs.deactivate();
    }

    // On the thread: what it held goes with it, on its own thread, before
    // it stops counting as lingering.
    void finish()
    {
        // The jobs never begun hold the transport and the owner's handlers.
        jobs.clear();
        // Swapped out under the lock but destroyed outside it: destroying the captured objects may
        // run arbitrary code, which must not happen while the mutex is held.
        std::function<void()> keepalive_function;
        // Destroyed when finish returns, after the keep-alive function and the worker's transport
        // reference have been let go.
        std::unique_ptr<LingeringWork> counted;
        {
            std::lock_guard<std::mutex> lock(keepalive_mutex);
            keepalive_function.swap(keepalive);
            counted.swap(lingering);
            ended = true;
        }
        keepalive_function = nullptr;
        inner.reset();
        log_detail("EXIT: %s", "void HttpsXmlClientKeepAlive::process_queues_on_thread()");
    }

    // Each pass waits for a job or a timeout, runs the job or a keep-alive, then lets the
    // transport work. Any job restarts the wait: with a period of 60 s and a job arriving after 50
    // s, the next keep-alive comes no sooner than 60 s after that job and its network work are
    // done.
    void process_queues()
    {
        const char* signature = "void HttpsXmlClientKeepAlive::process_queues_on_thread()";
        log_detail("ENTRY: %s", signature);
        while (!stop.load()) {
            Period wait;
            {
                std::lock_guard<std::mutex> lock(keepalive_mutex);
                // Copied on each pass so the wait runs without the mutex. A new period counts from
                // the next wait; one already begun keeps the old value.
                wait = period;
            }
            Job job;
            // Without a period the wait has no time limit, and a false result then leads to no
            // keep-alive.
            const bool got_job = wait ? jobs.timed_pop_front(job, *wait) : jobs.pop_front(job);
            // Checked again after the wait: a job popped while the decorator was going away is
            // dropped without being run.
            if (stop.load())
                break;
            if (got_job) {
                log_detail("%s Popped dispatchable function..calling", signature);
                run_job_guarded(job);
            } else if (wait) {
                send_keepalive_guarded();
            }
            // The job goes along so that a failure in the network work it started reaches its
            // waiter; after a keep-alive there is no job to tell.
            update_inner_guarded(got_job ? &job : nullptr);
        }
    }

    void run_job_guarded(const Job& job)
    {
        std::string error;
        if (!run_catching(job.run, error)) {
            BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
                               "%s: transport call failed: %s", "process_queues_on_thread",
                               error.c_str());
            // The failure report queues a completion in place of the result that the call did not
            // deliver.
            if (job.fail)
                job.fail(error);
        }
    }

    void send_keepalive_guarded()
    {
        // A copy is called, with the mutex released, because the function may itself enter methods
        // that lock the same mutex.
        std::function<void()> function;
        {
            std::lock_guard<std::mutex> lock(keepalive_mutex);
            // Testing the flag and setting keepalive_running happen under one lock, so
            // stop_keepalives either prevents this call or sees it running and waits for it.
            if (!keepalive_enabled || stop.load() || !keepalive)
                return;
            keepalive_running = true;
            function = keepalive;
        }
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_DETAIL, HALV_OK, "SENDING KEEPALIVE");
        std::string error;
        if (!run_catching(function, error))
            BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
                               "%s: keep-alive failed: %s", "process_queues_on_thread",
                               error.c_str());
        {
            std::lock_guard<std::mutex> lock(keepalive_mutex);
            // Reached after a throwing function too, since run_catching swallows the exception;
            // otherwise stop_keepalives would wait forever.
            keepalive_running = false;
        }
        keepalive_idle.notify_all();
    }

    void update_inner_guarded(const Job* job)
    {
        std::string error;
        // Passing true asks the transport to block, so the worker may stay here for long, and jobs
        // queued meanwhile wait their turn.
        if (run_catching([this] { inner->update(true); }, error))
            return;
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_FAILURE, HALV_ERR_FAILURE,
                           "%s: transport update failed: %s", "process_queues_on_thread",
                           error.c_str());
        // The call may already have delivered its result before this failure; the delivered flag
        // in connect and queue_post keeps a second one from being queued.
        if (job != nullptr && job->fail)
            job->fail(error);
    }
};

// The base class is initialised first and copies the pointer, so moving inner into the worker
// afterwards is in order; swapping the two would hand the base an empty pointer.
HttpsXmlClientKeepAlive::HttpsXmlClientKeepAlive(std::shared_ptr<IHttpsXmlClient> inner,
                                                 Period period, std::function<void()> keepalive)
    : ForwardingHttpsXmlClient(inner),
      m_worker(std::make_shared<Worker>(std::move(inner), period, std::move(keepalive))),
      m_completions(std::make_shared<CompletionQueue>())
{
    log_detail("ENTRY: %s", __PRETTY_FUNCTION__);
    // Never joined: see the class comment.
    std::thread([worker = m_worker] { Worker::run(worker); }).detach();
}

HttpsXmlClientKeepAlive::~HttpsXmlClientKeepAlive()
{
    // The owner may be about to replace the transport: no keep-alive may start
    // on it from now on, and one in progress (which may queue a request here)
    // is waited for; it does no transport work of its own.
    m_worker->stop_keepalives();
    // Said once the queue is closed: from here no queued job starts.
    m_worker->abandon();
    log_detail("%s: stopping the worker", __PRETTY_FUNCTION__);
}

// Replaces both values under one lock, so the worker never pairs a new function with an old
// period. It leaves keepalive_enabled alone and so does not resume keep-alives stopped by cancel
// or disconnect.
void HttpsXmlClientKeepAlive::set_keepalive_parameters(Period period,
                                                       std::function<void()> keepalive)
{
    std::lock_guard<std::mutex> lock(m_worker->keepalive_mutex);
    m_worker->period = period;
    m_worker->keepalive = std::move(keepalive);
}

void HttpsXmlClientKeepAlive::queue_job(std::function<void()> run,
                                        std::function<void(const std::string&)> fail)
{
    m_worker->jobs.push_back(Worker::Job{std::move(run), std::move(fail)});
}

// Queues the connect and returns at once; the handler runs later from update or wait_for_work.
// Arguments are copied into the job because the caller's references may be gone when it runs.
void HttpsXmlClientKeepAlive::connect(std::string const& url, Security::Modes mode,
                                      ConnectionHandler handler, ConnectTimeout const& timeout,
                                      std::string const& default_port)
{
    log_detail("ENTRY: %s", __PRETTY_FUNCTION__);
    {
        std::lock_guard<std::mutex> lock(m_worker->keepalive_mutex);
        // Keep-alives are allowed again from the moment of queueing, not from the moment the
        // connection stands.
        m_worker->keepalive_enabled = true;
    }
    // Counted before the job is queued; run_completions takes it off again when the result is
    // handled.
    ++m_awaited_results;
    // A weak pointer, so queued jobs do not keep the completion queue alive after the decorator
    // has gone.
    std::weak_ptr<CompletionQueue> completions = m_completions;
    // Shared by the result wrapper and the failure report so that one request gives one
    // completion. If the connect delivers its result and the following update throws, the flag is
    // already true and no second result lowers the count from 0 to -1.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    ConnectionHandler wrapper = [completions, handler, delivered](ConnectResult result) {
        delivered->store(true);
        register_connection_handler(completions, result, handler);
    };
    auto inner = this->inner();
    queue_job(
        [inner, url, mode, wrapper, timeout, default_port] {
            inner->connect(url, mode, wrapper, timeout, default_port);
        },
        [completions, handler, delivered](const std::string& error) {
            if (!delivered->load())
                register_connection_handler(
                    completions, ConnectResult("Error connecting to connection broker", error),
                    handler);
        });
}

void HttpsXmlClientKeepAlive::cancel()
{
    log_detail("ENTRY: %s", __PRETTY_FUNCTION__);
    // Keep-alives stop before the cancel is queued, so no keep-alive can put a request behind it.
    m_worker->stop_keepalives();
    // The job holds its own shared_ptr to the transport, not this, and can outlive the decorator.
    auto inner = this->inner();
    queue_job([inner] { inner->cancel(); });
}

void HttpsXmlClientKeepAlive::disconnect()
{
    log_detail("ENTRY: %s", __PRETTY_FUNCTION__);
    m_worker->stop_keepalives();
    auto inner = this->inner();
    queue_job([inner] { inner->disconnect(); });
}

void HttpsXmlClientKeepAlive::delete_cookies()
{
    auto inner = this->inner();
    queue_job([inner] { inner->delete_cookies(); });
}

void HttpsXmlClientKeepAlive::http_post(std::string const& xml, HttpPostHandler const& handler,
                                        int timeout_seconds)
{
    log_detail("ENTRY: %s", __PRETTY_FUNCTION__);
    // The empty path stands for the default one and is turned back into a plain http_post by
    // queue_post.
    http_post_with_xml_path(std::string(), xml, handler, timeout_seconds);
}

void HttpsXmlClientKeepAlive::http_post_with_xml_path(std::string const& path,
                                                      std::string const& xml,
                                                      HttpPostHandler const& handler,
                                                      int timeout_seconds)
{
    // A call that came through http_post has an empty path and was logged there already.
    if (!path.empty())
        log_detail("ENTRY: %s", __PRETTY_FUNCTION__);
    queue_post(path, xml, handler, timeout_seconds, false);
}

void HttpsXmlClientKeepAlive::http_post_repeatable(std::string const& path, std::string const& xml,
                                                   HttpPostHandler const& handler, int timeout_seconds)
{
    queue_post(path, xml, handler, timeout_seconds, true);
}

// Common route of the three post operations; result, failure and count work as in connect. A
// repeatable post passes its path on even when empty, because repeatable is tested first.
void HttpsXmlClientKeepAlive::queue_post(std::string const& path, std::string const& xml,
                                         HttpPostHandler const& handler, int timeout_seconds, bool repeatable)
{
    ++m_awaited_results;
    std::weak_ptr<CompletionQueue> completions = m_completions;
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    HttpPostHandler wrapper = [completions, handler, delivered](PostResult result) {
        delivered->store(true);
        register_post_handler(completions, result, handler);
    };
    auto inner = this->inner();
    queue_job(
        [inner, path, xml, wrapper, timeout_seconds, repeatable] {
            // An empty path keeps the inner transport's own default path.
            if (repeatable)
                inner->http_post_repeatable(path, xml, wrapper, timeout_seconds);
            else if (path.empty())
                inner->http_post(xml, wrapper, timeout_seconds);
            else
                inner->http_post_with_xml_path(path, xml, wrapper, timeout_seconds);
        },
        [completions, handler, delivered](const std::string& error) {
            // An exception becomes a POST_ERROR result, so the caller's handler still gets an
            // answer.
            if (!delivered->load())
                register_post_handler(completions,
                                      PostResult(PostResult::POST_ERROR, error,
                                                 "communicating with connection server"),
                                      handler);
        });
}

void HttpsXmlClientKeepAlive::set_rsa_signing_handler(RsaSigningHandler const& handler)
{
    auto inner = this->inner();
    queue_job([inner, handler] { inner->set_rsa_signing_handler(handler); });
}

void HttpsXmlClientKeepAlive::set_client_certificate(x509_st* certificate)
{
    auto inner = this->inner();
    // The job runs later on the worker: it holds its own reference, so the
    // caller may let go of the certificate at once.
    std::shared_ptr<X509> held;
    // The extra reference is paired with X509_free as the deleter, which runs when the last copy
    // of the job is gone. A null certificate leaves held empty, and the transport is then given
    // null.
    if (certificate != nullptr && X509_up_ref(certificate) == 1)
        held.reset(certificate, X509_free);
    queue_job([inner, held] { inner->set_client_certificate(held.get()); });
}

void HttpsXmlClientKeepAlive::set_server_certificate_taken(std::string const& sha256_fingerprint)
{
    auto inner = this->inner();
    queue_job([inner, sha256_fingerprint] { inner->set_server_certificate_taken(sha256_fingerprint); });
}

// Without block, an empty queue means an immediate return; with block, the call waits in
// pop_front. Handlers run on the calling thread.
void HttpsXmlClientKeepAlive::update(bool block)
{
    if (!block && m_completions->empty())
        return;
    Completion completion;
    if (!m_completions->pop_front(completion))
        return;
    run_completions(completion);
}

bool HttpsXmlClientKeepAlive::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    // Nothing is outstanding, so a wait could only run out; false tells the caller that there is
    // nothing here to wait on.
    if (m_awaited_results.load() <= 0)
        return false;
    const auto now = std::chrono::steady_clock::now();
    Completion completion;
    if (deadline > now && m_completions->timed_pop_front(completion, deadline - now))
        run_completions(completion);
    // True means results were awaited, not that one arrived: a timeout or a deadline already past
    // gives true as well.
    return true;
}

void HttpsXmlClientKeepAlive::run_completions(Completion& first)
{
    // Lowered before the call so that the handler sees a count without its own request: with one
    // connect pending it goes from 1 to 0, and a post made by the handler brings it back to 1.
    --m_awaited_results;
    first();
    Completion completion;
    // Takes whatever is queued by now, including results that arrived while earlier handlers ran.
    while (m_completions->try_pop_front(completion)) {
        --m_awaited_results;
        completion();
    }
}

void HttpsXmlClientKeepAlive::register_connection_handler(
    const std::weak_ptr<CompletionQueue>& completions, const ConnectResult& result,
    ConnectionHandler handler)
{
    log_detail("ENTRY: %s", __PRETTY_FUNCTION__);
    // If the decorator has gone, the lock fails and the result is dropped.
    if (auto queue = completions.lock())
        queue->push_back([handler, result] {
            // The completion is queued even for an empty handler and the test is made here, so the
            // awaited count still comes down.
            if (handler)
                handler(result);
        });
}

void HttpsXmlClientKeepAlive::register_post_handler(
    const std::weak_ptr<CompletionQueue>& completions, const PostResult& result,
    HttpPostHandler handler)
{
    log_detail("ENTRY: %s", __PRETTY_FUNCTION__);
    // The handler and result are copied into the completion, since the references given here end
    // with this call.
    if (auto queue = completions.lock())
        queue->push_back([handler, result] {
            if (handler)
                handler(result);
        });
}

IHttpsXmlClient* CreateHttpsXmlClientKeepAlive(std::shared_ptr<IHttpsXmlClient> inner,
                                               HttpsXmlClientKeepAlive::Period period,
                                               std::function<void()> keepalive)
{
    // See through handles that already share a decorator.
    while (auto shared = std::dynamic_pointer_cast<SharedHttpsXmlClient>(inner))
        inner = shared->target();
    // Sharing keeps a single worker and so a single job order for one transport; the new period
    // and function replace the old ones for all who share it.
    if (auto existing = std::dynamic_pointer_cast<HttpsXmlClientKeepAlive>(inner)) {
        BROKER_LOG_MESSAGE(eBROKER_LOG_CAT_BROKER, eBROKER_LOG_SEV_NOTABLE, HALV_OK,
                           "%s: transport already has a keep-alive worker; sharing it",
                           "CreateHttpsXmlClientKeepAlive");
        existing->set_keepalive_parameters(period, std::move(keepalive));
        return new SharedHttpsXmlClient(existing);
    }
    return new HttpsXmlClientKeepAlive(std::move(inner), period, std::move(keepalive));
}
