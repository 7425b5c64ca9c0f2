/*
 * Wraps a ClientCertificateFinderImpl behind plain functions and an opaque handle, so that callers
 * need neither its class nor Boost types. One call starts a search and the run call drives it to
 * its end on the calling thread; the error and the issuer names are then read from the same
 * object. The handle must stay alive until the run is over, because the completion captures it.
 */
#include "broker_client_tools/client_cert_finder.h"

#include "broker_client_tools/ClientCertificateFinderImpl.h"

#include <algorithm>
#include <cstring>

namespace {

ClientCertificateFinderImpl* finder_of(void* handle)
{
    return static_cast<ClientCertificateFinderImpl*>(handle);
}

void s_client_cert_finder_callback(void*, const boost::system::error_code&,
                                   const std::vector<std::string>&)
{
    // The results are read afterwards through the handle.
}

} // namespace

void* client_cert_finder_create()
{
    return new ClientCertificateFinderImpl();
}

void client_cert_finder_free(void* handle)
{
    // Deleted through its real type so that the destructor runs; a null handle does nothing.
    delete finder_of(handle);
}

void client_cert_finder_find_async(void* handle, const char* host, const char* port)
{
    if (handle == nullptr)
        return;
    finder_of(handle)->find_issuer_names(
        host ? host : "", port ? port : "443",
        [handle](const boost::system::error_code& error, const std::vector<std::string>& names) {
            s_client_cert_finder_callback(handle, error, names);
        });
}

int client_cert_finder_run(void* handle)
{
    if (handle == nullptr)
        return 0;
    // Nothing thrown by the I/O machinery may leave this interface.
    try {
        return int(finder_of(handle)->run());
    } catch (...) {
        return 0;
    }
}

int client_cert_finder_error_code(void* handle)
{
    return handle ? finder_of(handle)->get_error_code().value() : 0;
}

const char* client_cert_finder_error_category(void* handle, const char** name)
{
    const char* category = nullptr;
    if (handle != nullptr) {
        // The name belongs to the error's category, not to this local copy, so the pointer stays
        // usable after the return.
        const boost::system::error_code error = finder_of(handle)->get_error_code();
        if (error.value() != 0)
            category = error.category().name();
    }
    if (name != nullptr)
        *name = category;
    return category;
}

unsigned client_cert_finder_num_issuer_names(void* handle)
{
    return handle ? finder_of(handle)->num_issuer_names() : 0;
}

int client_cert_finder_get_issuer_name(void* handle, unsigned index, char* buffer, unsigned size)
{
    if (handle == nullptr || index >= finder_of(handle)->num_issuer_names())
        return 0;
    const std::string name = finder_of(handle)->get_issuer_name(index);
    if (buffer != nullptr && size > 0) {
        // One byte is kept for the NUL: a 7-character name with size 5 copies 4 characters, and
        // the result is still 8. The check above keeps size - 1 from wrapping at 0.
        const size_t copied = std::min<size_t>(name.size(), size - 1);
        std::memcpy(buffer, name.data(), copied);
        buffer[copied] = '\0';
    }
    return int(name.size() + 1);
}
