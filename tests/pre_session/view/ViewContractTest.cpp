// The operations the interaction interfaces give a body of their own: views
// that do not offer editing or a saved-connection index inherit these.
#include <gtest/gtest.h>

#include "pre_session/view/BrokerUrlInteraction.h"
#include "pre_session/view/CertFailInteraction.h"
#include "pre_session/view/ConnectionManagerInteraction.h"
#include "pre_session/view/DisclaimerInteraction.h"
#include "pre_session/view/DomainLoginInteraction.h"
#include "pre_session/view/EnterPinInteraction.h"
#include "pre_session/view/EnterTokenInteraction.h"
#include "pre_session/view/IQMLKeyBoardCAPSNotifier.h"
#include "pre_session/view/PasswordChangeInteraction.h"
#include "pre_session/view/PreSessionView.h"
#include "pre_session/view/RsaPasscodeInteraction.h"
#include "pre_session/view/SmartcardPinInteraction.h"
#include "pre_session/view/VmListInteraction.h"
#include "pre_session/view/WaitForNextTokenInteraction.h"

namespace {

// Fills in, with empty bodies, the overrides that both test pages need, so that an interaction
// interface can be instantiated. Whatever neither this template nor a derived struct overrides
// runs the interface's own body, and that is what the tests call.
template <class Base>
struct Plain : Base
{
    using Base::Base;
    void show_interaction() override {}
    void hide_interaction() override {}
    Interaction::EResultType result_interaction() const override { return Interaction::RESULT_NONE; }
    bool isFinished() const override { return false; }
    void setFinished(bool) override {}
};

// Overrides only what is needed to create the page. The editing operations are deliberately absent
// here: overriding one would make the test check this struct instead of the interface.
struct PlainConnectionManager : Plain<ConnectionManagerInteraction>
{
    using Plain::Plain;
    void setSavedConnections(const std::vector<SavedConnectionInfo>*) override {}
    std::string selectedSavedConnectionName() override { return {}; }
    void display() override {}
};

struct PlainBrokerUrl : Plain<BrokerUrlInteraction>
{
    using Plain::Plain;
    void setBrokerUrl(const std::string&) override {}
    void setSavedConnections(const std::vector<SavedConnectionInfo>*) override {}
    void setConnectionName(const std::string&) override {}
    void setDirectConnection(bool) override {}
    void enableBackButton(bool) override {}
    std::string getBrokerUrl() override { return {}; }
    std::string getConnectionName() override { return {}; }
    bool isDirectConnection() override { return false; }
    void load_recent_servers() override {}
    void save_recent_servers() override {}
    void display() override {}
};

}  // namespace

// Each setter gets a value that would show if it were stored: "Office" goes in, yet the getter
// still returns an empty string, and true goes in, yet the getter returns false.
TEST(ViewContract, EditingIsOffWhereAViewDoesNotOfferIt)
{
    PlainConnectionManager saved;
    saved.setEditing(true);
    saved.setEditConnection("Office");
    EXPECT_FALSE(saved.getEditing());
    EXPECT_EQ(saved.getEditConnection(), "");

    PlainBrokerUrl address;
    address.setEditing(true);
    address.setOrigIndex(3);
    address.enableSaveButton(true);
    EXPECT_FALSE(address.isEditing());
    // A page made without arguments has no controller, so callers of the getter must expect null.
    EXPECT_EQ(address.controller(), nullptr);
}

TEST(ViewContract, PagesKeepTheControllerAndSettingsTheyWereMadeWith)
{
    // The address is only compared and never dereferenced, and the deleter does nothing, so no
    // settings object is needed. This shared pointer has to outlive the page's check, because the
    // page is given a weak pointer whose lock() would otherwise return null.
    auto settings = std::shared_ptr<SettingsManager>(reinterpret_cast<SettingsManager*>(0x1), [](SettingsManager*) {});
    PlainConnectionManager saved{std::weak_ptr<SettingsManager>(settings)};
    EXPECT_EQ(saved.settings().lock(), settings);
    // Another made-up address that is only compared; calling anything through it would crash.
    auto* controller = reinterpret_cast<PreSessionController*>(0x2);
    PlainBrokerUrl address{controller};
    EXPECT_EQ(address.controller(), controller);
}
