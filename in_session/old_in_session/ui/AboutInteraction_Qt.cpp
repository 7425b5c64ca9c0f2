/*
 * Fills the about box's generated form with its window title and version text at run time.
 */
#include "in_session/old_in_session/ui/AboutInteraction_Qt.h"

#include "ui_about_interaction.h"

AboutInteraction_Qt::AboutInteraction_Qt(const QString& applicationName, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::about_interactionClass>())
{
    m_ui->setupUi(this);
    setWindowTitle(applicationName + " - " + tr("About"));
    m_ui->aboutMessage->setText(aboutText());
}

// Defined here because unique_ptr needs the complete form class to delete it, and the header only
// forward-declares it.
AboutInteraction_Qt::~AboutInteraction_Qt() = default;

QString AboutInteraction_Qt::aboutText()
{
    return tr("Version ") + QString::fromUtf8("1.0 \u2014 20130930\n") +
           QString::fromUtf8("Copyright \u00a9 Halvane. All rights reserved.");
}
