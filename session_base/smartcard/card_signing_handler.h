#pragma once

#include <memory>
#include <vector>

#include "broker_https_xml_client/IHttpsXmlClient.h"
#include "session_base/smartcard/SmartcardToken.h"

// The transport's signing handler for the key with `key_id` on `token`: each
// signature a handshake needs, of whatever scheme, is made by the card. The
// handler holds the token.
RsaSigningHandler card_signing_handler(std::shared_ptr<SmartcardToken> token, std::vector<unsigned char> key_id);

// The card's name for the scheme a handshake asks for.
SmartcardSignature card_signature_scheme(CardSignatureInput::Scheme scheme);
