#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <p11-kit/pkcs11.h>

#include "broker_client_utils/lingering_work.h"

// One loaded and initialised PKCS#11 module. p11-kit's proxy module (the
// empty path) gives every caller an instance of its own; a module named by
// path is loaded through p11-kit's managed loading, which counts the callers
// that initialise it, so several tokens of one process never finalise the
// module under each other.
//
// A module is outside input: every call goes through call(), which refuses
// an entry the module left empty (with a log line naming it) instead of
// jumping through a null pointer, and counts the calls under way so that the
// program's end can tell whether a thread is still inside the module.
//
// C_Finalize may meet only a thread blocked in C_WaitForSlotEvent: while any
// other call into the module is under way (from this object or another one
// that shares the module's function list) the module is left initialised,
// and the last of those calls to return finalises it. A call that never
// returns leaves the module loaded for good; nobody waits for it.
class Pkcs11Module {
public:
    // Null when the module cannot be loaded or initialised (logged).
    static std::unique_ptr<Pkcs11Module> load(const std::string& module_path);
    ~Pkcs11Module();
    Pkcs11Module(const Pkcs11Module&) = delete;
    Pkcs11Module& operator=(const Pkcs11Module&) = delete;

    // Calls the module's entry `entry` (by its PKCS#11 name `name`) with
    // `arguments`; CKR_FUNCTION_NOT_SUPPORTED when the module has none.
    template <typename Function, typename... Arguments>
    CK_RV call(const char* name, Function CK_FUNCTION_LIST::*entry, Arguments... arguments) const
    {
        if (!has(name, entry))
            return CKR_FUNCTION_NOT_SUPPORTED;
        const CallUnderWay under_way(*this, name);
        if (!under_way.admitted())
            return CKR_CRYPTOKI_NOT_INITIALIZED;  // the module is being finalised
        return (m_functions->*entry)(arguments...);
    }

    // Whether the module fills `entry`; logs (once per entry) when it does not.
    template <typename Function>
    bool has(const char* name, Function CK_FUNCTION_LIST::*entry) const
    {
        if (m_functions != nullptr && m_functions->*entry != nullptr && m_raw_entries.*entry != nullptr)
            return true;
        log_missing(name);
        return false;
    }

    // Finalises the module once (the destructor then does not): now when
    // no call but a wait for a slot event is under way (the wait returns
    // with it), else as the last such call returns.
    void finalize();

    // PKCS#11 calls of the whole process that have not yet returned.
    static int calls_in_progress();

private:
    // Counts one call from its start to its return, here and as work that
    // may outlive its caller.
    class CallUnderWay {
    public:
        CallUnderWay(const Pkcs11Module& module, const char* name);
        ~CallUnderWay();
        CallUnderWay(const CallUnderWay&) = delete;
        CallUnderWay& operator=(const CallUnderWay&) = delete;
        // False while the module is being finalised: the call is not made.
        bool admitted() const { return m_admitted; }

    private:
        const Pkcs11Module& m_module;
        bool m_counted = false;  // counted among the calls C_Finalize must not meet
        bool m_admitted = true;
        LingeringWork m_lingering;
    };

    Pkcs11Module() = default;
    bool initialise();
    void log_missing(const char* name) const;
    // C_Finalize, when no call it must not meet is under way; otherwise it
    // is left to the last of them. Called with a finalisation due.
    void finalize_when_alone() const;

    void* m_library = nullptr;                // the proxy, opened by dlopen
    CK_FUNCTION_LIST* m_functions = nullptr;
    // The entries the module itself gives, as its own C_GetFunctionList
    // hands them out: p11-kit's managed list has every entry and forwards to
    // these, so an empty one is seen only here. Never called.
    CK_FUNCTION_LIST m_raw_entries{};
    std::string m_name;
    mutable std::mutex m_missing_mutex;
    mutable std::set<std::string> m_missing_logged;
    bool m_managed = false;                   // loaded through p11_kit_module_load
    mutable std::atomic<bool> m_initialised{false};
    // finalize() was asked while another call was under way.
    mutable std::atomic<bool> m_finalize_due{false};
};
