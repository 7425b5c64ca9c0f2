/*
 * Runs the work directly on the calling thread, so Loop holds nothing.
 */
#include "plugin_thread.h"

namespace vchan_host {

struct PluginThread::Loop {};

PluginThread::PluginThread() = default;
PluginThread::~PluginThread() = default;

void PluginThread::run(const std::function<void()> &work) { work(); }

}  // namespace vchan_host
