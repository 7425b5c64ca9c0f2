import QtQuick
import QtQuick.Controls.Fusion

// The sign-in pages' combo box: a list of texts, optionally editable.
ComboBox {
    id: combo
    implicitWidth: 240
    // The field inside takes the keys: it is read out with the box's name.
    Component.onCompleted: contentItem.Accessible.name = Qt.binding(() => combo.Accessible.name)
}
