#pragma once

#include <memory>

#include "client/branding/AboutContent.h"

namespace Ui
{
class halvane_about_contentClass;
}

// The client's own about body: the logo over the name, version and build.
class HalvaneAboutContent : public AboutContent
{
    Q_OBJECT

public:
    HalvaneAboutContent();
    ~HalvaneAboutContent() override;

    QString aboutText() const;

private:
    std::unique_ptr<Ui::halvane_about_contentClass> m_ui;
};
