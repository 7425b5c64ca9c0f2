#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class about_interactionClass;
}

// The older session windows' about box: the brand's header picture, the
// client's version and a link.
class AboutInteraction_Qt : public QDialog
{
    Q_OBJECT

public:
    AboutInteraction_Qt(const QString& applicationName, QWidget* parent);
    ~AboutInteraction_Qt() override;

    static QString aboutText();

private:
    std::unique_ptr<Ui::about_interactionClass> m_ui;
};
