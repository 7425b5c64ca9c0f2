/*
 * Publishes the ENTER_BROKER_URL page and keeps the address and the direct-connection flag that
 * come back. A caller sets the flag first, because setBrokerUrl also finishes the page. One lock
 * covers both values; the hooks for saved connections and recent servers do nothing here.
 */
#include "pre_session/view/impls/testView/BrokerUrlInteraction_Test.h"

BrokerUrlInteraction_Test::BrokerUrlInteraction_Test(PreSessionController* controller)
    : TestInteraction<BrokerUrlInteraction>(controller)
{
}

void BrokerUrlInteraction_Test::show_interaction()
{
    display();
}

void BrokerUrlInteraction_Test::display()
{
    publish(new_page(TestViewCmd::Response::ENTER_BROKER_URL));
}

void BrokerUrlInteraction_Test::setBrokerUrl(const std::string& url)
{
    {
        // The inner scope ends before answer(), so whoever reacts to RESULT_NEXT finds the new
        // address stored and the lock free.
        std::lock_guard<std::mutex> guard(m_lock);
        m_url = url;
    }
    answer(RESULT_NEXT);
}

std::string BrokerUrlInteraction_Test::getBrokerUrl()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_url;
}

void BrokerUrlInteraction_Test::setDirectConnection(bool direct)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_direct = direct;
}

bool BrokerUrlInteraction_Test::isDirectConnection()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_direct;
}

std::string BrokerUrlInteraction_Test::getConnectionName()
{
    return std::string();
}

void BrokerUrlInteraction_Test::setSavedConnections(const std::vector<SavedConnectionInfo>*) {}
void BrokerUrlInteraction_Test::setConnectionName(const std::string&) {}
void BrokerUrlInteraction_Test::enableBackButton(bool) {}
void BrokerUrlInteraction_Test::load_recent_servers() {}
void BrokerUrlInteraction_Test::save_recent_servers() {}
