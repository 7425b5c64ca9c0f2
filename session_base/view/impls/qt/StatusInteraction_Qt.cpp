#include "session_base/view/impls/qt/StatusInteraction_Qt.h"

#include <QCoreApplication>

#include "session_base/view/impls/qt/StyleAnimationPacer.h"
#include "session_base/view/peer_text.h"

#include "ui_status_interaction.h"

namespace
{
// About 20 frames a second: the busy bar still moves smoothly, with half the
// repaints the style asks for under the sign-in's 25 ms polling loop and a
// third of those on the 60 Hz animation clock. 45 ms rather than 50 so that
// every second turn of that loop (some 26 ms apart) draws.
constexpr std::chrono::milliseconds kBusyBarFrame{45};
}

StatusInteraction_Qt::StatusInteraction_Qt(const QString& title)
    : m_ui(std::make_unique<Ui::status_interactionClass>())
{
    m_ui->setupUi(this);
    setWindowTitle(title);
    new StyleAnimationPacer(m_ui->progressBar, kBusyBarFrame);
}

StatusInteraction_Qt::~StatusInteraction_Qt() = default;

void StatusInteraction_Qt::set_my_status_text(const std::string& text, const std::string&)
{
    // The sign-in's status lines are catalogued in the "QWidget" context.
    show_peer_text(*m_ui->status_message_label, QCoreApplication::translate("QWidget", text.c_str()));
    m_ui->status_message_label->setVisible(true);
}

void StatusInteraction_Qt::show_interaction()
{
    show();
}

void StatusInteraction_Qt::hide_interaction()
{
    hide();
}

Interaction::EResultType StatusInteraction_Qt::result_interaction() const
{
    return BasicInteractionImpl_Qt::result_interaction();
}

bool StatusInteraction_Qt::isFinished() const
{
    return finishedMark();
}

void StatusInteraction_Qt::setFinished(bool finished)
{
    setFinishedMark(finished);
}

QString StatusInteraction_Qt::statusText() const
{
    return m_ui->status_message_label->text();
}
