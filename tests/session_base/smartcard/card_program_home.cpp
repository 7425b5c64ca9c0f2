// The whole program runs in a home of its own. The card layer loads the
// system's card modules through p11-kit's proxy, and one of them starts
// GLib, which makes the user's cache folder where it is missing: in the
// program's own home, not the user's.
#include "tests/fixtures/home/temporary_home.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CardProgramHome : public ::testing::Environment
{
public:
    void SetUp() override { m_home = std::make_unique<halv_test::TemporaryHome>("smartcard_broker_home_"); }
    void TearDown() override { m_home.reset(); }

private:
    std::unique_ptr<halv_test::TemporaryHome> m_home;
};

const ::testing::Environment* const g_card_program_home = ::testing::AddGlobalTestEnvironment(new CardProgramHome);

}  // namespace
