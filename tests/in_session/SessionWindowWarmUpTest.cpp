// What the address page's wait readies for the first session window: made
// afterwards, that window loads no library of its own (the style's icon for
// the menu bar would otherwise load every image-format plug-in).
#include "in_session/view/DisplayWindow.h"
#include "in_session/view/OverlayController.h"
#include "in_session/view/PerformanceIndicatorContext.h"
#include "in_session/view/SessionBranding.h"
#include "in_session/view/SessionWindowWarmUp.h"
#include "tests/in_session/GuiTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <string>

namespace {

std::set<std::string> loaded_libraries()
{
    std::set<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            static_cast<std::set<std::string>*>(found)->insert(info->dlpi_name ? info->dlpi_name : "");
            return 0;
        },
        &names);
    return names;
}

TEST(SessionWindowWarmUp, TheFirstSessionWindowLoadsNoLibraryOnceReadied)
{
    gui_test::Application app;
    ready_session_windows();
    const std::set<std::string> before = loaded_libraries();

    const auto branding = SessionBranding::plain("Halvane Vorix Client");
    OverlayController overlay;
    PerformanceIndicatorContext performance;
    delete new DisplayWindow("Halvane Vorix Client", "Halvane Vorix Client - alice :: Pool", *branding, overlay,
                             performance);
    QCoreApplication::processEvents();

    const std::set<std::string> after = loaded_libraries();
    std::set<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::inserter(added, added.end()));
    std::string listed;
    for (const std::string& name : added)
        listed += "\n  " + name;
    EXPECT_TRUE(added.empty()) << "the first session window loaded:" << listed;
}

}  // namespace
