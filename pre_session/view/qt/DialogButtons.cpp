/*
 * Adds OK and Cancel buttons to a box the caller provides; each button's role decides whether the
 * box reports a click as accepted or rejected.
 */
#include "pre_session/view/qt/DialogButtons.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>

namespace dialog_buttons
{
QPushButton* add_ok(QDialogButtonBox& box)
{
    QPushButton* ok = box.addButton(QCoreApplication::translate("BasicInteractionImpl_Qt", "&OK"),
                                    QDialogButtonBox::AcceptRole);
    ok->setAutoDefault(true);
    ok->setDefault(true);
    return ok;
}

QPushButton* add_cancel(QDialogButtonBox& box)
{
    QPushButton* cancel = box.addButton(QCoreApplication::translate("BasicInteractionImpl_Qt", "&Cancel"),
                                        QDialogButtonBox::RejectRole);
    // Enter presses Cancel while Cancel has the focus, although OK is the default.
    cancel->setAutoDefault(true);
    cancel->setDefault(false);
    return cancel;
}
}  // namespace dialog_buttons
