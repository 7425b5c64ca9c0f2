#pragma once

class QDialogButtonBox;
class QPushButton;

// The push buttons the sign-in dialogs add to their button boxes, with texts
// translated in the context of BasicInteractionImpl_Qt.
namespace dialog_buttons
{
// "&OK" in the accept role, the default button.
QPushButton* add_ok(QDialogButtonBox& box);
// "&Cancel" in the reject role; auto-default, but not the default button.
QPushButton* add_cancel(QDialogButtonBox& box);
}  // namespace dialog_buttons
