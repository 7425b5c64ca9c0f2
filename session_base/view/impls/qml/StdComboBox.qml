import QtQuick
import QtQuick.Controls.Fusion

// The sign-in pages' combo box: a list of texts, optionally editable.
ComboBox {
    id: combo
    implicitWidth: 240
}
