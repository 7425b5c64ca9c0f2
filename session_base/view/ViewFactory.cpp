/*
 * Chooses and builds the view for a "ui-type" text. The text is reduced to one of three kinds; the
 * widget view is constructed here, while the other two come from creators that must be registered
 * before createView runs. One mutex guards the creators and the sign-in maker, and createView
 * copies what it needs under the lock and uses it after release.
 */
#include "session_base/view/ViewFactory.h"

#include <map>
#include <mutex>

#include "session_base/log/ClientLog.h"
#include "session_base/view/View.h"
#include "session_base/view/impls/qt/View_Qt.h"

namespace
{
struct Registry
{
    std::mutex lock;
    std::map<std::string, ViewFactory::Creator> creators;
    PreSessionViewMakerQt preSessionQt;
};

Registry& registry()
{
    // Built on first use, so a registration made during static initialisation already finds it.
    static Registry instance;
    return instance;
}
}  // namespace

std::string ViewFactory::kindOf(const std::string& ui_type)
{
    // Without a colon, find returns npos and substr keeps the whole text: "test:5000" gives
    // "test", "qt" stays "qt".
    return ui_type.substr(0, ui_type.find(':'));
}

std::string ViewFactory::portOf(const std::string& ui_type)
{
    const auto colon = ui_type.find(':');
    // ":5000" gives no port. "test:" passes this check and still gives an empty one, as substr
    // accepts a start equal to the length.
    if (colon == std::string::npos || colon == 0)
        return std::string();
    return ui_type.substr(colon + 1);
}

std::string ViewFactory::creatorKindOf(const std::string& ui_type)
{
    const std::string kind = kindOf(ui_type);
    return kind == "qt" || kind == "test" ? kind : std::string(kQmlKind);
}

bool ViewFactory::hasCreatorFor(const std::string& ui_type)
{
    const std::string kind = creatorKindOf(ui_type);
    // The widget view is compiled in, so it needs no registered creator.
    if (kind == "qt")
        return true;
    std::lock_guard<std::mutex> guard(registry().lock);
    return registry().creators.count(kind) != 0;
}

void ViewFactory::registerCreator(const std::string& kind, Creator creator)
{
    std::lock_guard<std::mutex> guard(registry().lock);
    if (creator)
        registry().creators[kind] = std::move(creator);
    else
        registry().creators.erase(kind);
}

void ViewFactory::registerPreSessionViewQt(PreSessionViewMakerQt maker)
{
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().preSessionQt = std::move(maker);
}

View* ViewFactory::createView(const std::string& ui_type, const std::string& port,
                              const std::string& application_name, int& argc, char** argv,
                              std::string locale, SettingsManager& settings)
{
    const std::string kind = creatorKindOf(ui_type);
    if (kind == "qt")
    {
        // Copied so that the view is constructed without the lock: the mutex is not recursive, and
        // a maker calling back into the registry would deadlock.
        PreSessionViewMakerQt presession_qt;
        {
            std::lock_guard<std::mutex> guard(registry().lock);
            presession_qt = registry().preSessionQt;
        }
        return new View_Qt(QString::fromStdString(application_name), argc, argv, locale, presession_qt);
    }
    Creator creator;
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        const auto found = registry().creators.find(kind);
        // A missing kind leaves creator empty, which leads to the logged failure and null below.
        if (found != registry().creators.end())
            creator = found->second;
    }
    if (creator)
        return creator(Arguments{port, application_name, argc, argv, locale, settings});
    client_log(HALV_EVENT_CAT_CLIENT, kLogCritical, HALV_ERR_FAILURE, "%s",
               kind == "test" ? "The test view is not part of this build." : "The QML view is not loaded.");
    return nullptr;
}
