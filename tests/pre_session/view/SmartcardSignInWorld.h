#pragma once
// What an end-to-end sign-in with a smart card needs besides the broker: the
// card's authority, a scenario whose broker asks for a certificate of it, and
// the setting that names the card module of the tests.

#include <QSettings>
#include <QString>

#include <string>

#include "tests/fixtures/smartcard/soft_hsm_token.h"
#include "tests/pre_session/view/SignInWorld.h"
#include "tests/fixtures/tls/test_certs.h"

namespace smartcard_sign_in_world
{
// The authority of the cards' certificates, made once per process.
inline const halv_test::KeyAndCert& card_ca()
{
    static const halv_test::KeyAndCert ca = [] {
        halv_test::CertOptions options;
        options.common_name = "Halvane Card CA";
        options.is_ca = true;
        return halv_test::make_certificate(options, halv_test::test_pki().self_signed.key, nullptr);
    }();
    return ca;
}

enum class BrokerKind
{
    ConnectionManager,
    Kelm
};

inline const char* name_of(BrokerKind kind)
{
    return kind == BrokerKind::Kelm ? "Kelm" : "ConnectionManager";
}

// A broker that asks for a certificate of the card CA in `ca_file` ("ask") or
// fails every handshake without one ("require"), with one desktop. The Kelm
// broker confirms the certificate on its certificate screen and answers no
// connection-manager request; the connection manager needs no further
// sign-in. `extra` is appended (injections).
inline std::string card_scenario(const std::string& ca_file, const std::string& mode, BrokerKind kind,
                                 const std::string& extra = std::string())
{
    std::string scenario = "[connection]\nclient-certificate = " + mode + "\nclient-ca = " + ca_file + "\n\n";
    if (kind == BrokerKind::Kelm)
        scenario += sign_in_world::kKelmOnly + "[kelm]\nscreens = cert-auth\n\n";
    return scenario +
           "[desktop]\nid = card-desk\nname = Card Desk\nip-address = 127.0.0.9\nport = 4172\n"
           "connect-tag = CT-CARD-0123456789\n\n" +
           extra;
}

// The client reaches the card through the card module of the tests (attempt
// counter, PIN pad, removal) instead of p11-kit's proxy: the user's setting.
inline void use_test_card_module()
{
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "Halvane", "Halvane Vorix Client");
    store.setValue("smartcard_module", QString::fromStdString(halv_test::SoftHsmToken::test_card_module_path()));
}
}  // namespace smartcard_sign_in_world
