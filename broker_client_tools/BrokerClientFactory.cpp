/*
 * Turns a broker type into a new client. The direct-host client is built on the spot, while the
 * other two kinds come from creators kept in one process-wide table that registration fills and
 * creation reads under the same mutex. A creator has to be in its slot before create is called for
 * its type, or create gives null.
 */
#include "broker_client_tools/BrokerClientFactory.h"

#include "broker_client_tools/HardhostBrokerClient.h"

#include <mutex>

namespace {

struct CreatorTable {
    std::mutex mutex;
    BrokerClientFactory::Creator vorix;
    BrokerClientFactory::Creator kelm;
};

CreatorTable& creator_table()
{
    // Built on first use, so a registration made while other files' globals are still being set up
    // finds a finished table.
    static CreatorTable table;
    return table;
}

BrokerClientFactory::Creator* slot_for(CreatorTable& table, BrokerClientFactory::BROKER_TYPE type)
{
    switch (type) {
    case BrokerTypeValues::BROKER_VORIX:
        return &table.vorix;
    case BrokerTypeValues::BROKER_KELM:
        return &table.kelm;
    default:
        return nullptr;
    }
}

} // namespace

ConnectionBrokerClient* BrokerClientFactory::create(BROKER_TYPE type)
{
    if (type == BrokerTypeValues::BROKER_HARDHOST)
        return new HardhostBrokerClient();

    Creator creator;
    {
        CreatorTable& table = creator_table();
        std::lock_guard<std::mutex> lock(table.mutex);
        Creator* slot = slot_for(table, type);
        if (slot == nullptr)
            return nullptr;
        // Copied under the lock but called after it is released: a creator that calls back into
        // the factory would otherwise block on this non-recursive mutex.
        creator = *slot;
    }
    return creator ? creator() : nullptr;
}

void BrokerClientFactory::destroy(ConnectionBrokerClient* client)
{
    delete client;
}

bool BrokerClientFactory::register_creator(BROKER_TYPE type, Creator creator)
{
    CreatorTable& table = creator_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    Creator* slot = slot_for(table, type);
    if (slot == nullptr)
        return false;
    *slot = std::move(creator);
    return true;
}

bool BrokerClientFactory::has_creator(BROKER_TYPE type)
{
    if (type == BrokerTypeValues::BROKER_HARDHOST)
        return true;
    CreatorTable& table = creator_table();
    std::lock_guard<std::mutex> lock(table.mutex);
    Creator* slot = slot_for(table, type);
    return slot != nullptr && static_cast<bool>(*slot);
}
