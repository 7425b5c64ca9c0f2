#pragma once

#include <memory>

#include "client/branding/AboutContent.h"

namespace Ui
{
class default_about_contentClass;
}

// The about body used when a branding supplies none of its own.
class DefaultAboutContent : public AboutContent
{
    Q_OBJECT

public:
    DefaultAboutContent();
    ~DefaultAboutContent() override;

    QString aboutText() const;

private:
    std::unique_ptr<Ui::default_about_contentClass> m_ui;
};
