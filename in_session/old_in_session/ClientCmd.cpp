/*
 * Keeps one handler and its context, replaceable through install; send uses neither and returns a
 * not-sent result.
 */
#include "in_session/old_in_session/ClientCmd.h"

namespace {
constexpr int kNotSent = 4;
}

ClientCmd::ClientCmd(Callback callback, void* context) : m_callback(callback), m_context(context)
{
    (void)m_version;
}

void ClientCmd::install(Callback callback, void* context)
{
    m_callback = callback;
    m_context = context;
}

int ClientCmd::send(eCmd)
{
    return kNotSent;
}
