// Each end gets its own table of plain functions; the end is a template
// argument, since the host functions carry no context.
#include <atomic>
#include <utility>

#include "host_core.h"

namespace vchan_host {

namespace {

// Atomic because slots can be called from different threads while a core is set or cleared. The
// table functions use the pointer without a null check, so a core must be published before one of
// them is called.
std::atomic<HostCore *> g_core{nullptr};

// End 0 is the client and 1 the server, the same numbers as in the Half enum.
template <uint32_t End>
constexpr Half half_of() {
    return End == 0 ? Half::client : Half::server;
}

template <uint32_t End>
int32_t register_connection(const char *, vorix_vchan_connection_cback callback, void *context, uint32_t *handle) {
    return g_core.load()->register_connection(half_of<End>(), callback, context, handle);
}

// The handle is passed on, but the core finds the end by the template argument.
template <uint32_t End>
int32_t unregister_connection(uint32_t handle) {
    return g_core.load()->unregister_connection(half_of<End>(), handle);
}

template <uint32_t End>
int32_t open_channel(const char *, uint32_t, uint32_t, uint32_t, vorix_vchan_channel_cback callback, void *context,
                     uint32_t *channel) {
    return g_core.load()->open_channel(half_of<End>(), callback, context, channel);
}

// The unnamed parameters are not used, so a call acts on the end its table belongs to, whatever
// channel handle it is given.
template <uint32_t End>
int32_t send(uint32_t, const void *datagram, uint32_t length, uint32_t) {
    return g_core.load()->send(half_of<End>(), datagram, length);
}

template <uint32_t End>
int32_t receive(uint32_t, void *buffer, uint32_t capacity, uint32_t *length, uint32_t) {
    return g_core.load()->receive(half_of<End>(), buffer, capacity, length);
}

template <uint32_t End>
int32_t get_status(const char *, uint32_t *state, uint32_t *channel, uint32_t *connection) {
    return g_core.load()->get_status(half_of<End>(), state, channel, connection);
}

template <uint32_t End>
int32_t get_max_datagram_size(uint32_t *size) {
    return g_core.load()->get_max_datagram_size(half_of<End>(), size);
}

template <uint32_t End>
void log(const char *, uint32_t level, int32_t code, const char *text) {
    g_core.load()->log(half_of<End>(), level, code, text);
}

// Entries the plug-in must not call record the call and do nothing.
template <uint32_t End, unsigned Slot>
void trap() {
    g_core.load()->trap(half_of<End>(), Slot);
}

// Treats the table as an array of function pointers and writes one trap into each place. This
// relies on the struct holding exactly VORIX_VCHAN_HOST_FUNCTION_COUNT function pointers and
// nothing else. Each trap has its index built in, so the record shows which entry was called.
template <uint32_t End, unsigned... Slots>
void fill_traps(sVORIX_VCHAN_HOST_FUNCTIONS &table, std::integer_sequence<unsigned, Slots...>) {
    auto *entries = reinterpret_cast<vorix_vchan_unused_fn *>(&table);
    ((entries[Slots] = &trap<End, Slots>), ...);
}

// The traps go in first and the working functions then replace theirs; the other way round, the
// traps would overwrite them.
template <uint32_t End>
sVORIX_VCHAN_HOST_FUNCTIONS make_table() {
    sVORIX_VCHAN_HOST_FUNCTIONS table{};
    fill_traps<End>(table, std::make_integer_sequence<unsigned, VORIX_VCHAN_HOST_FUNCTION_COUNT>{});
    table.vchan_register_connection_cback = &register_connection<End>;
    table.vchan_unregister_connection_cback = &unregister_connection<End>;
    table.vchan_open = &open_channel<End>;
    table.vchan_send = &send<End>;
    table.vchan_receive = &receive<End>;
    table.vchan_get_status = &get_status<End>;
    table.vchan_get_max_datagram_size = &get_max_datagram_size<End>;
    table.vchan_log = &log<End>;
    return table;
}

}  // namespace

HostCore *current_host_core() { return g_core.load(); }

void set_current_host_core(HostCore *core) { g_core.store(core); }

// Turns the runtime half into a template argument. The table is returned by value, and each end
// keeps its own copy.
sVORIX_VCHAN_HOST_FUNCTIONS host_table_for(Half half) {
    return half == Half::client ? make_table<0>() : make_table<1>();
}

}  // namespace vchan_host
