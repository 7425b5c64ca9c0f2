// The file of remembered broker certificates, read back from the user's home.
// A file that loads must store and load again to the same entries.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "broker_client_utils/certificate_store.h"
#include "tests/fixtures/tls/test_certs.h"
#include "tests/fuzz/fuzz_target.h"

namespace {

// The run's own folder, removed with everything in it when the run ends.
class StoreFolder
{
public:
    StoreFolder()
    {
        // In memory where there is such a folder: every store is synced to disk.
        const char* tmp = getenv("TMPDIR");
        m_path = access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm")
                                               : std::string(tmp && *tmp ? tmp : "/tmp");
        m_path += "/halv_fuzz_cert_store.XXXXXX";
        // mkdtemp overwrites the six X's in the string's own buffer, so from here on m_path holds
        // the name of the folder really made.
        if (mkdtemp(&m_path[0]) == nullptr)
            throw std::runtime_error("no temporary folder");
    }
    ~StoreFolder()
    {
        // The overload taking an error_code reports a failed removal there instead of throwing,
        // since an exception leaving a destructor would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would remove the folder a second time, perhaps while the other object still uses it.
    StoreFolder(const StoreFolder&) = delete;
    StoreFolder& operator=(const StoreFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

const std::string& store_folder()
{
    // Made at the first call and destroyed at normal exit, so the seeds and every input share one
    // folder and one store file.
    static const StoreFolder folder;
    return folder.path();
}

void write_store(const std::string& content)
{
    // Truncating keeps the tail of a longer earlier input out of this one, and the stream closes
    // on return, so the bytes are written before a load opens the file.
    std::ofstream out(store_folder() + "/.cert_store", std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

bool same(const Security::certificate_store::SHA_cert_hash& a, const Security::certificate_store::SHA_cert_hash& b)
{
    // The whole digest arrays are compared, zero bytes and those past `length` included.
    return a.accepted == b.accepted && a.length == b.length &&
           std::string(reinterpret_cast<const char*>(a.digest), sizeof a.digest) ==
               std::string(reinterpret_cast<const char*>(b.digest), sizeof b.digest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_store(halv_fuzz::as_text(data, size));
    Security::certificate_store store;
    store.set_store_location(store_folder());
    if (!store.load())
        return 0;
    (void)store.check_certificate("broker.example", halv_test::test_pki().leaf.cert.get());
    // A copy taken after the certificate check and before the write, so it holds whatever the
    // check left in the store.
    const auto loaded = store.entries();
    if (!store.store())
        throw std::runtime_error("a loaded store could not be written");
    // A second object, so that its entries can come only from the file and not from the first
    // one's memory.
    Security::certificate_store again;
    again.set_store_location(store_folder());
    // Equal counts, with each loaded entry found again below, also rule out entries that appear
    // only after the reload.
    if (!again.load() || again.entries().size() != loaded.size())
        throw std::logic_error("a stored store did not load to the same entries");
    for (const auto& entry : loaded) {
        auto found = again.entries().find(entry.first);
        if (found == again.entries().end() || !same(found->second, entry.second))
            throw std::logic_error("an entry changed on its way through the file");
    }
    return 0;
}

std::vector<std::string> halv_fuzz::seeds()
{
    const halv_test::TestPki& pki = halv_test::test_pki();
    Security::certificate_store store;
    store.set_store_location(store_folder());
    store.add_certificate("broker.example", pki.leaf.cert.get(), true);
    store.add_certificate("127.0.0.1", pki.self_signed.cert.get(), false);
    store.store();
    std::ifstream in(store_folder() + "/.cert_store", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return {content.str()};
}
