/*
 * Builds the security attributes that let one account, and no other, be granted access to a pipe.
 * The account's SID is found first: from an override string if one is set, else LocalSystem for
 * session 0, else from a lookup of the session's user. The SID goes into a one-entry ACL, the ACL
 * into a descriptor, and the descriptor into the attributes, each step pointing at the one before.
 * One heap record therefore owns all the parts, and they must live until free_pipe_security
 * releases them together. The override is the one piece of shared state and has its own lock.
 */
#include "pipe_security_win.h"

#include <aclapi.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// Written as the last step of create_pipe_security, so a record that failed halfway never gets it.
constexpr uint32_t kSecurityTag = 0x50495045;  // "PIPE"

// The session's user as "domain\user", or the user alone when the domain
// cannot be read; empty when the user cannot be read.
std::wstring session_account(DWORD session) {
    LPWSTR user = nullptr, domain = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSUserName, &user, &bytes)) {
        debug_print("WTSQuerySessionInformation Error %u\n", static_cast<unsigned>(GetLastError()));
        return {};
    }
    // Copied before WTSFreeMemory, since the string belongs to the WTS allocator.
    std::wstring account = user;
    WTSFreeMemory(user);
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, session, WTSDomainName, &domain, &bytes)) {
        debug_print("WTSQuerySessionInformation Error %u\n", static_cast<unsigned>(GetLastError()));
        return account;
    }
    // Room for two names of 256 units, the backslash and the terminator: 514 in all.
    wchar_t joined[2 * 256 + 2];
    std::swprintf(joined, sizeof joined / sizeof joined[0], L"%ls\\%ls", domain, account.c_str());
    WTSFreeMemory(domain);
    return joined;
}

std::mutex g_override_lock;
std::string g_account_override;

// Picks the SID and notes in sid_from_string which allocator it came from. On false the record
// holds no new SID, and the caller still has to free the record.
bool fill_trustee_sid(halv_pipe_security *record, DWORD session) {
    std::string account_override;
    {
        // The string is copied under the lock so that the conversion below runs without holding
        // it.
        std::lock_guard<std::mutex> hold(g_override_lock);
        account_override = g_account_override;
    }
    if (!account_override.empty()) {
        PSID sid = nullptr;
        if (!ConvertStringSidToSidA(account_override.c_str(), &sid)) return false;
        record->sid = sid;
        record->sid_from_string = true;
        return true;
    }
    // S-1-5-18 is LocalSystem; session 0 is where services run, so no user name is looked up for
    // it.
    if (session == 0) {
        PSID sid = nullptr;
        if (!ConvertStringSidToSidW(L"S-1-5-18", &sid)) {
            debug_print("ConvertStringSidToSid Error %u\n", static_cast<unsigned>(GetLastError()));
            return false;
        }
        record->sid = sid;
        record->sid_from_string = true;
        return true;
    }
    const std::wstring account = session_account(session);
    if (account.empty()) return false;
    if (get_account_sid(record, account.c_str()) != 0) {
        debug_print("GetSid Error %u\n", static_cast<unsigned>(GetLastError()));
        return false;
    }
    return true;
}

}  // namespace

void set_pipe_account_override(const char *sid) {
    std::lock_guard<std::mutex> hold(g_override_lock);
    // Null clears the override, as a std::string must not be assigned a null pointer. A change
    // affects only records created afterwards.
    g_account_override = sid != nullptr ? sid : "";
}

void debug_print(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters and stay terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OutputDebugStringA(text);
}

// Returns 0 and hands the record a malloc'd SID, or leaves the record untouched. A failure is 1
// for a null argument, failed allocation or invalid SID, and otherwise the lookup's error as an
// HRESULT.
int32_t get_account_sid(halv_pipe_security *record, const wchar_t *account) {
    if (record == nullptr || account == nullptr) return 1;
    DWORD sid_size = 256, domain_units = 256;
    auto *sid = static_cast<PSID>(std::malloc(sid_size));
    auto *domain = static_cast<wchar_t *>(std::malloc(domain_units * sizeof(wchar_t)));
    int32_t result = 0;
    for (;;) {
        if (sid == nullptr || domain == nullptr) {
            result = 1;
            break;
        }
        SID_NAME_USE use;
        // The lookup overwrites both sizes with what it needs, so the old ones are kept to tell
        // which buffer was too small. If the domain needs 300 units, only that buffer is replaced,
        // and the loop tries again.
        const DWORD wanted_sid = sid_size, wanted_domain = domain_units;
        if (LookupAccountNameW(nullptr, account, sid, &sid_size, domain, &domain_units, &use)) break;
        const DWORD error = GetLastError();
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            debug_print("LookupAccountNameW failed. GetLastError returned: %d\n", static_cast<int>(error));
            // Same mapping as HRESULT_FROM_WIN32: error 1332 (0x534) becomes 0x80070534.
            result = static_cast<int32_t>(error) <= 0 ? static_cast<int32_t>(error)
                                                      : static_cast<int32_t>(0x80070000u | (error & 0xFFFFu));
            break;
        }
        if (sid_size > wanted_sid) {
            debug_print("The SID buffer was too small. It will be reallocated.\n");
            std::free(sid);
            // A failed allocation is caught by the null check at the top of the loop.
            sid = static_cast<PSID>(std::malloc(sid_size));
        }
        if (domain_units > wanted_domain) {
            debug_print("The domain name buffer was too small. It will be reallocated.\n");
            std::free(domain);
            domain = static_cast<wchar_t *>(std::malloc(domain_units * sizeof(wchar_t)));
        }
    }
    std::free(domain);
    if (result == 0 && !IsValidSid(sid)) {
        debug_print("The SID for %ls is invalid.\n", account);
        result = 1;
    }
    if (result != 0) {
        std::free(sid);
        return result;
    }
    record->sid = sid;
    record->sid_from_string = false;
    return 0;
}

// The null checks let create_pipe_security pass in a partly built record from any of its failure
// paths.
void free_pipe_security(halv_pipe_security *record) {
    if (record == nullptr) return;
    if (record->descriptor != nullptr) LocalFree(record->descriptor);
    if (record->acl != nullptr) LocalFree(record->acl);
    if (record->sid != nullptr) {
        // ConvertStringSidToSid allocates with LocalAlloc and get_account_sid with malloc;
        // releasing a SID through the wrong one would corrupt the heap.
        if (record->sid_from_string)
            LocalFree(record->sid);
        else
            std::free(record->sid);
    }
    delete record;
}

// The caller owns the result and releases it with free_pipe_security, once nothing uses the
// attributes any more. Null means a step failed.
halv_pipe_security *create_pipe_security(DWORD session) {
    auto *record = new halv_pipe_security;
    record->session_id = session;
    if (!fill_trustee_sid(record, session)) {
        free_pipe_security(record);
        return nullptr;
    }
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    access.Trustee.ptstrName = static_cast<LPWSTR>(record->sid);
    // With no old ACL to merge, the new one holds this single entry, so accounts it doesn't match
    // get no access from it.
    const DWORD acl_result = SetEntriesInAclW(1, &access, nullptr, &record->acl);
    if (acl_result != ERROR_SUCCESS) {
        debug_print("SetEntriesInAcl Error %u\n", static_cast<unsigned>(acl_result));
        free_pipe_security(record);
        return nullptr;
    }
    record->descriptor = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (record->descriptor == nullptr) {
        debug_print("LocalAlloc Error %u\n", static_cast<unsigned>(GetLastError()));
        free_pipe_security(record);
        return nullptr;
    }
    if (!InitializeSecurityDescriptor(record->descriptor, SECURITY_DESCRIPTOR_REVISION)) {
        debug_print("InitializeSecurityDescriptor Error %u\n", static_cast<unsigned>(GetLastError()));
        free_pipe_security(record);
        return nullptr;
    }
    // The descriptor stores the ACL's address, not a copy. A null ACL marked present would admit
    // everyone, which is why a failed SetEntriesInAclW must end the function earlier.
    if (!SetSecurityDescriptorDacl(record->descriptor, TRUE, record->acl, FALSE)) {
        debug_print("SetSecurityDescriptorDacl Error %u\n", static_cast<unsigned>(GetLastError()));
        free_pipe_security(record);
        return nullptr;
    }
    record->attributes.nLength = sizeof record->attributes;
    record->attributes.lpSecurityDescriptor = record->descriptor;
    // Child processes can inherit a handle opened with these attributes if they are started with
    // handle inheritance on.
    record->attributes.bInheritHandle = TRUE;
    record->tag = kSecurityTag;
    return record;
}

