#pragma once

#include <string>
#include <vector>

#include "session_base/view/Interaction.h"

// What the certificate choice shows of one certificate on the card.
struct SmartcardCertificateChoice
{
    std::string subject;
    std::string issuer;
    std::string valid_until;
};

// Lets the user pick which of the card's certificates signs in, when more
// than one fits the broker. Finishing it with "next" means a choice was made.
class SmartcardCertSelectInteraction : public Interaction
{
public:
    ~SmartcardCertSelectInteraction() override {}

    // Replaces the offered certificates; the first is selected.
    virtual void set_certificates(const std::vector<SmartcardCertificateChoice>& certificates) = 0;
    // Offers cards instead, when several are present: each row holds a
    // card's label (in subject) and its reader (in issuer). The page says
    // it is the card that is chosen.
    virtual void set_cards(const std::vector<SmartcardCertificateChoice>& cards) { set_certificates(cards); }
    // The index of the chosen certificate in that list; -1 when none.
    virtual int selected_index() const = 0;
};
