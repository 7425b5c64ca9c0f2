/*
 * Composes the text at construction and keeps it only in the form's label, where aboutText finds
 * it.
 */
#include "client/branding/HalvaneAboutContent.h"

#include "session_base/view/ReleaseIdentity.h"
#include "ui_halvane_about_content.h"

HalvaneAboutContent::HalvaneAboutContent() : m_ui(std::make_unique<Ui::halvane_about_contentClass>())
{
    m_ui->setupUi(this);
    // A longer translation wraps inside the label; the box keeps its size.
    setFixedSize(size());
    // Translations are looked up here only, so a translator must be installed before the body is
    // made.
    const QString text = tr("Halvane Vorix Client") + "\n" + tr("Version ") + release_identity::kVersion + "\n" +
                         release_identity::kBuildTag + "\n";
    m_ui->aboutMessage->setText(text);
}

// The header only declares the form class, so its deletion has to be compiled here.
HalvaneAboutContent::~HalvaneAboutContent() = default;

QString HalvaneAboutContent::aboutText() const
{
    return m_ui->aboutMessage->text();
}
