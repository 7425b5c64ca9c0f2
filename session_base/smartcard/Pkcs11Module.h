#pragma once

#include <memory>
#include <string>

#include <p11-kit/pkcs11.h>

// One loaded and initialised PKCS#11 module. p11-kit's proxy module (the
// empty path) gives every caller an instance of its own; a module named by
// path is loaded through p11-kit's managed loading, which counts the callers
// that initialise it, so several tokens of one process never finalise the
// module under each other.
class Pkcs11Module {
public:
    // Null when the module cannot be loaded or initialised (logged).
    static std::unique_ptr<Pkcs11Module> load(const std::string& module_path);
    ~Pkcs11Module();
    Pkcs11Module(const Pkcs11Module&) = delete;
    Pkcs11Module& operator=(const Pkcs11Module&) = delete;

    CK_FUNCTION_LIST* functions() const { return m_functions; }

private:
    Pkcs11Module() = default;

    void* m_library = nullptr;                // the proxy, opened by dlopen
    CK_FUNCTION_LIST* m_functions = nullptr;
    bool m_managed = false;                   // loaded through p11_kit_module_load
    bool m_initialised = false;
};
