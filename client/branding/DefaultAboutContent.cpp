/*
 * Fills the form's label once, at construction; aboutText reads that label back, so it returns
 * what is shown.
 */
#include "client/branding/DefaultAboutContent.h"

#include "session_base/view/ReleaseIdentity.h"
#include "ui_default_about_content.h"

DefaultAboutContent::DefaultAboutContent() : m_ui(std::make_unique<Ui::default_about_contentClass>())
{
    m_ui->setupUi(this);
    // Must follow setupUi, which gives the widget the size fixed here.
    setFixedSize(size());
    const QString text = tr("Halvane Vorix Client") + "\n" + tr("Version ") + release_identity::kVersion + "\n" +
                         release_identity::kBuildTag + "\n" + tr("Copyright (c) Halvane. All rights reserved.") +
                         "\n";
    m_ui->aboutMessage->setText(text);
}

// Defined here because unique_ptr needs the complete form class to delete it.
DefaultAboutContent::~DefaultAboutContent() = default;

QString DefaultAboutContent::aboutText() const
{
    return m_ui->aboutMessage->text();
}
