#include "session_base/smartcard/SmartcardToken.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

std::unique_ptr<SmartcardToken> open_smartcard_token(const std::string& /*module_path*/, std::string& error) {
    error = "SMARTCARD_NO_MODULE";
    return nullptr;
}

struct SmartcardRemovalMonitor::Impl {
    std::shared_ptr<SmartcardToken> token;
    std::function<void()> on_removed;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            lock.unlock();
            const bool here = token->present();
            lock.lock();
            if (!here) {
                if (!stopping) {
                    lock.unlock();
                    on_removed();
                }
                return;
            }
            wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping; });
        }
    }
};

SmartcardRemovalMonitor::SmartcardRemovalMonitor(std::shared_ptr<SmartcardToken> token,
                                                 std::function<void()> on_removed)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->token = std::move(token);
    m_impl->on_removed = std::move(on_removed);
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
}

SmartcardRemovalMonitor::~SmartcardRemovalMonitor() { stop(); }

void SmartcardRemovalMonitor::stop() {
    if (!m_impl) return;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->wake.notify_all();
    if (m_impl->thread.joinable() && m_impl->thread.get_id() != std::this_thread::get_id()) m_impl->thread.join();
}

std::vector<SmartcardCertificate> certificates_fitting_issuers(const std::vector<SmartcardCertificate>& certificates,
                                                               const std::vector<std::string>& issuer_names) {
    if (issuer_names.empty()) return certificates;
    std::vector<SmartcardCertificate> fitting;
    for (const auto& certificate : certificates) {
        if (std::find(issuer_names.begin(), issuer_names.end(), certificate.issuer) != issuer_names.end())
            fitting.push_back(certificate);
    }
    return fitting;
}
