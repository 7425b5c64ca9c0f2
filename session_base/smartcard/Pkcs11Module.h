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
        const CallUnderWay under_way;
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

    // Finalises the module now, once (the destructor then does not): a
    // blocking wait for a slot event in another thread returns with it.
    void finalize();

    // PKCS#11 calls of the whole process that have not yet returned.
    static int calls_in_progress();

private:
    // Counts one call from its start to its return, here and as work that
    // may outlive its caller.
    class CallUnderWay {
    public:
        CallUnderWay();
        ~CallUnderWay();
        CallUnderWay(const CallUnderWay&) = delete;
        CallUnderWay& operator=(const CallUnderWay&) = delete;

    private:
        LingeringWork m_lingering;
    };

    Pkcs11Module() = default;
    bool initialise();
    void log_missing(const char* name) const;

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
    std::atomic<bool> m_initialised{false};
};
