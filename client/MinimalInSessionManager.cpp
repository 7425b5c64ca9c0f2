/*
 * Runs one session through the session library and blocks the calling thread until it is over. The
 * library reports the end through a callback, which stores the cause and wakes the waiting thread;
 * m_lock guards both the cause and the end flag. The end flag is never set back, so each manager
 * serves a single runSession. Whether the library is initialised is kept for the whole process,
 * outside the managers, so that it can be shut down after the last of them.
 */
#include "client/MinimalInSessionManager.h"

#include "broker_client_utils/text_utils.h"
#include "client/InSessionVersion.h"
#include "session_base/log/ClientLog.h"

#include <atomic>
#include <limits>

namespace {
std::atomic<bool> g_library_initialised{false};
}  // namespace

extern "C" const char* Vorix_In_Session_SDK_getVersion()
{
    return Vorix_Broker_Client_SDK_getVersion();
}

MinimalInSessionManager::MinimalInSessionManager(PervasiveSessionData& /*data*/,
                                                 const InSessionWindowOptions& /*windows*/)
{
}

MinimalInSessionManager::~MinimalInSessionManager()
{
    // The registered context is this object, so the callback must be gone before the object is,
    // even if runSession was left early.
    Vorix_Register_Connection_CallbackV2(nullptr, nullptr);
}

void MinimalInSessionManager::scheduleDisconnect(int seconds)
{
    // The upper limit keeps the value in milliseconds within an int: with a 32-bit int, 2147483
    // seconds is accepted and 2147484 refused. A refused value leaves any earlier deadline as it
    // was.
    if (seconds <= 0 || seconds > std::numeric_limits<int>::max() / 1000) {
        client_log(HALV_EVENT_CAT_CLIENT, 3, HALV_OK, "%s invalid timer value %d", "scheduleDisconnect", seconds);
        return;
    }
    // The time counts from this call, not from the start of the connection.
    m_disconnect_at = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

bool MinimalInSessionManager::initialize(const std::string& usb_list_file, bool usb_disabled)
{
    client_log(HALV_EVENT_CAT_CLIENT, 2, HALV_OK, "USB remoting is %s.", usb_disabled ? "disabled" : "enabled");
    sHALV_VORIX_CLIENT_USB_DISABLE usb_off{1, 1};
    sHALV_VORIX_CLIENT_INIT_DATA init{};
    // Both pointers refer to storage that is only sure to last for this call: the caller's string
    // and the local usb_off.
    init.usb_list = usb_list_file.empty() ? nullptr : usb_list_file.c_str();
    init.usb_disable = usb_disabled ? &usb_off : nullptr;
    const int result = Vorix_Initialize(&init);
    if (result != 0)
        client_log(HALV_EVENT_CAT_CLIENT, 1, result, "The session library could not be initialised");
    else
        g_library_initialised = true;
    return true;
}

void MinimalInSessionManager::runSession(sHALV_VORIX_CLIENT_TARGET* target,
                                         sHALV_VORIX_CLIENT_ALT_TARGETS* alt_targets,
                                         sHALV_VORIX_CLIENT_GATEWAY_TICKET* ticket, std::optional<int> log_level,
                                         bool /*use_smart_card*/, bool brokered, bool usb_permitted)
{
    if (log_level)
        Vorix_set_log_level(static_cast<eHALV_VORIX_EVENT_LEVEL>(*log_level));
    // Registered before connecting, so that an end reported while Vorix_Connect is still running
    // is not missed.
    Vorix_Register_Connection_CallbackV2(&MinimalInSessionManager::onConnectionState, this);
    Vorix_USB_SetEnable(usb_permitted);
    const int result = Vorix_Connect(target, alt_targets, ticket, brokered);
    if (result != 0) {
        client_log(HALV_EVENT_CAT_CLIENT, 1, result, "The session library did not start the session");
        // No callback may come for a session that never started, so the end is recorded here and
        // the wait below returns at once.
        std::lock_guard<std::mutex> guard(m_lock);
        m_cause = eHALV_DISCONNECT_CAUSE_FAILURE;
        m_ended = true;
    }
    waitForSessionEnd();
    Vorix_Register_Connection_CallbackV2(nullptr, nullptr);
}

int MinimalInSessionManager::getDisconnectCause() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cause;
}

void MinimalInSessionManager::shutdownSessionLibrary()
{
    // The exchange lets one caller at most reach Vorix_Exit per successful initialisation; without
    // one, nothing happens.
    if (g_library_initialised.exchange(false))
        Vorix_Exit();
}

void MinimalInSessionManager::onConnectionState(eHALV_VORIX_CLIENT_CONNECT_STATE state,
                                                eHALV_DISCONNECT_CAUSE cause, void* context)
{
    auto* self = static_cast<MinimalInSessionManager*>(context);
    std::lock_guard<std::mutex> guard(self->m_lock);
    // Other states are ignored, as only the unconnected state ends the wait.
    if (state == eHALV_VORIX_CLIENT_STATE_UNCONNECTED) {
        self->m_cause = cause;
        self->m_ended = true;
        self->m_changed.notify_all();
    }
}

void MinimalInSessionManager::waitForSessionEnd()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // wait_until gives false only if the deadline passed with the session still running. With a 60
    // second limit, an end after 40 seconds skips this block.
    if (m_disconnect_at && !m_changed.wait_until(lock, *m_disconnect_at, [this] { return m_ended; })) {
        // The lock is released because the callback takes it too, and would block if the library
        // reported the end from within Vorix_Disconnect.
        lock.unlock();
        Vorix_Disconnect();
        lock.lock();
    }
    // Asking for the disconnect is not the end: this waits, without a limit, until the end is
    // recorded.
    m_changed.wait(lock, [this] { return m_ended; });
}
