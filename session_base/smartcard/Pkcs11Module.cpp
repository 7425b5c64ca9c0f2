#include "session_base/smartcard/Pkcs11Module.h"

#include <dlfcn.h>

#include <p11-kit/p11-kit.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "session_base/log/ClientLog.h"

namespace {

std::atomic<int> g_calls_in_progress{0};

// Per function list (a module two objects share has one): the calls under
// way that C_Finalize must not meet, and whether it is running. Never
// destroyed: a call may return after the program's statics are gone.
struct ListCalls
{
    int under_way = 0;
    bool finalizing = false;
};

struct ModuleCalls
{
    std::mutex mutex;
    std::map<const CK_FUNCTION_LIST*, ListCalls> lists;
};

ModuleCalls& module_calls()
{
    static ModuleCalls* const calls = new ModuleCalls;
    return *calls;
}

// The one call PKCS#11 lets C_Finalize meet (it ends the wait), and
// C_Finalize itself.
bool finalize_may_meet(const char* name)
{
    return std::strcmp(name, "C_WaitForSlotEvent") == 0 || std::strcmp(name, "C_Finalize") == 0;
}

#ifndef HALV_P11_KIT_PROXY
#define HALV_P11_KIT_PROXY "p11-kit-proxy.so"
#endif

// p11-kit's library, by the name its ABI keeps.
constexpr const char* kP11KitLibrary = "libp11-kit.so.0";

// p11-kit's managed loading, from its library opened the first time a module
// is named by path: the program does not link p11-kit, so a start that uses
// no card never maps it (its relocations cost every start 0.4 MiB before the
// first window). The library stays open to the end: it counts the callers of
// each module it loaded.
struct ManagedLoading
{
    decltype(&p11_kit_module_load) load = nullptr;
    decltype(&p11_kit_module_release) release = nullptr;
    decltype(&p11_kit_message) message = nullptr;
    std::string failure;  // why it is not there; empty when it is
};

ManagedLoading open_managed_loading()
{
    ManagedLoading loading;
    void* library = dlopen(kP11KitLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        loading.failure = why != nullptr ? why : std::string(kP11KitLibrary) + " cannot be loaded";
        return loading;
    }
    loading.load = reinterpret_cast<decltype(&p11_kit_module_load)>(dlsym(library, "p11_kit_module_load"));
    loading.release = reinterpret_cast<decltype(&p11_kit_module_release)>(dlsym(library, "p11_kit_module_release"));
    loading.message = reinterpret_cast<decltype(&p11_kit_message)>(dlsym(library, "p11_kit_message"));
    if (loading.load == nullptr || loading.release == nullptr || loading.message == nullptr) {
        loading = ManagedLoading();
        loading.failure = std::string(kP11KitLibrary) + " lacks p11-kit's module loading";
    }
    return loading;
}

const ManagedLoading& managed_loading()
{
    static const ManagedLoading loading = open_managed_loading();
    return loading;
}

// The module at `path` as the module itself hands out its entries, read
// before p11-kit wraps them. Held open until p11-kit has loaded it too, so
// that it is mapped once.
struct RawModule
{
    explicit RawModule(const std::string& path) : library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (library == nullptr)
            return;  // p11-kit's own load then says why
        auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library, "C_GetFunctionList"));
        CK_FUNCTION_LIST* list = nullptr;
        if (get_list != nullptr && get_list(&list) == CKR_OK && list != nullptr)
            entries = *list;
    }
    ~RawModule()
    {
        if (library != nullptr)
            dlclose(library);
    }
    RawModule(const RawModule&) = delete;
    RawModule& operator=(const RawModule&) = delete;

    void* library;
    CK_FUNCTION_LIST entries{};
};

}  // namespace

Pkcs11Module::CallUnderWay::CallUnderWay(const Pkcs11Module& module, const char* name) : m_module(module)
{
    ++g_calls_in_progress;
    if (finalize_may_meet(name))
        return;
    ModuleCalls& calls = module_calls();
    std::lock_guard<std::mutex> lock(calls.mutex);
    ListCalls& list = calls.lists[module.m_functions];
    if (list.finalizing) {
        m_admitted = false;
        return;
    }
    ++list.under_way;
    m_counted = true;
}

Pkcs11Module::CallUnderWay::~CallUnderWay()
{
    if (m_counted) {
        bool last = false;
        {
            ModuleCalls& calls = module_calls();
            std::lock_guard<std::mutex> lock(calls.mutex);
            last = --calls.lists[m_module.m_functions].under_way == 0;
        }
        if (last && m_module.m_finalize_due.load())
            m_module.finalize_when_alone();
    }
    --g_calls_in_progress;
}

int Pkcs11Module::calls_in_progress()
{
    return g_calls_in_progress.load();
}

void Pkcs11Module::log_missing(const char* name) const
{
    {
        std::lock_guard<std::mutex> lock(m_missing_mutex);
        if (!m_missing_logged.insert(name).second)
            return;
    }
    client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "Smart card: the module %s has no %s",
               m_name.c_str(), name);
}

bool Pkcs11Module::initialise()
{
    CK_C_INITIALIZE_ARGS arguments{};
    // The module locks with the system's own primitives; our calls come from
    // several threads (sign-in, transport, removal monitor).
    arguments.flags = CKF_OS_LOCKING_OK;
    const CK_RV result = call("C_Initialize", &CK_FUNCTION_LIST::C_Initialize, &arguments);
    if (result != CKR_OK) {
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "Smart card: C_Initialize of %s failed (0x%lx)", m_name.c_str(), static_cast<unsigned long>(result));
        return false;
    }
    return true;
}

std::unique_ptr<Pkcs11Module> Pkcs11Module::load(const std::string& module_path)
{
    std::unique_ptr<Pkcs11Module> module(new Pkcs11Module());
    const std::string name = module_path.empty() ? std::string(HALV_P11_KIT_PROXY) : module_path;
    module->m_name = name;
    if (module_path.empty()) {
        module->m_library = dlopen(HALV_P11_KIT_PROXY, RTLD_NOW | RTLD_LOCAL);
        if (module->m_library == nullptr) {
            const char* why = dlerror();
            client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "Smart card: cannot load %s: %s",
                       name.c_str(), why != nullptr ? why : "unknown reason");
            return nullptr;
        }
        auto get_list = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module->m_library, "C_GetFunctionList"));
        if (get_list == nullptr || get_list(&module->m_functions) != CKR_OK || module->m_functions == nullptr) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                       "Smart card: %s gives no PKCS#11 function list", name.c_str());
            module->m_functions = nullptr;
            return nullptr;
        }
        module->m_raw_entries = *module->m_functions;
    } else {
        const ManagedLoading& loading = managed_loading();
        if (loading.load == nullptr) {
            client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "Smart card: cannot load %s: %s",
                       name.c_str(), loading.failure.c_str());
            return nullptr;
        }
        const RawModule raw(module_path);
        module->m_raw_entries = raw.entries;
        module->m_functions = loading.load(module_path.c_str(), 0);
        if (module->m_functions == nullptr) {
            const char* why = loading.message();
            client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE, "Smart card: cannot load %s: %s",
                       name.c_str(), why != nullptr ? why : "unknown reason");
            return nullptr;
        }
        module->m_managed = true;
    }
    if (!module->initialise())
        return nullptr;
    module->m_initialised = true;
    return module;
}

void Pkcs11Module::finalize()
{
    if (!m_initialised.load())
        return;
    m_finalize_due = true;
    finalize_when_alone();
}

void Pkcs11Module::finalize_when_alone() const
{
    ModuleCalls& calls = module_calls();
    {
        std::lock_guard<std::mutex> lock(calls.mutex);
        ListCalls& list = calls.lists[m_functions];
        if (list.under_way > 0 || list.finalizing || !m_initialised.load())
            return;  // the last call under way comes back here
        list.finalizing = true;
        m_initialised = false;
        m_finalize_due = false;
    }
    call("C_Finalize", &CK_FUNCTION_LIST::C_Finalize, nullptr);
    std::lock_guard<std::mutex> lock(calls.mutex);
    calls.lists[m_functions].finalizing = false;
}

Pkcs11Module::~Pkcs11Module()
{
    finalize();
    if (m_initialised.load()) {
        // Another holder of the module's function list is still inside it
        // (a call that may never return): the module stays loaded under it.
        client_log(HALV_EVENT_CAT_CLIENT, kLogError, HALV_ERR_FAILURE,
                   "Smart card: %s is left loaded: a call into it has not returned", m_name.c_str());
        return;
    }
    if (m_managed && m_functions != nullptr)
        managed_loading().release(m_functions);
    if (m_library != nullptr)
        dlclose(m_library);
}
