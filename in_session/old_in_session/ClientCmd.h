#pragma once

// A command for the running session from a command source. Nothing in this
// client sends one yet; the controller installs its handler so that a
// future sender reaches it.
class ClientCmd
{
public:
    enum eCmd
    {
        CMD_DIRECT_RENDER = 1,
        CMD_NATIVE_RENDER = 2,
    };
    using Callback = bool (*)(eCmd command, void* context);

    ClientCmd(Callback callback = nullptr, void* context = nullptr);
    virtual ~ClientCmd() = default;

    void install(Callback callback, void* context);
    // Delivers nothing: the result says the command was not sent.
    virtual int send(eCmd command);

private:
    int m_version = 1;
    Callback m_callback;
    void* m_context;
};
