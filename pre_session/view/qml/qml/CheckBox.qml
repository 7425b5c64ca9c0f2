import QtQuick

// A check box with its label; a click anywhere on it, Space, Return or Enter
// toggles it.
Item {
    id: box
    property bool isChecked: false
    property alias text: label.text
    width: picture.width + tc.nearSpacing + label.implicitWidth
    height: Math.max(picture.height, label.implicitHeight)
    opacity: enabled ? 1.0 : 0.7
    activeFocusOnTab: true

    HalvConstants { id: tc }
    Image {
        id: picture
        anchors.verticalCenter: parent.verticalCenter
        source: box.isChecked ? "CheckBox/chkbox_checked.png" : "CheckBox/chkbox_unchecked.png"
    }
    Text {
        id: label
        anchors.left: picture.right
        anchors.leftMargin: tc.nearSpacing
        anchors.verticalCenter: parent.verticalCenter
        font.family: tc.labelFontFamily
        font.pixelSize: tc.labelFontSize
        color: tc.labelColor
        Accessible.ignored: true
    }
    Rectangle {
        objectName: "focusFrame"
        anchors.fill: parent
        anchors.margins: -2
        color: "transparent"
        border.width: 2
        border.color: tc.focusFrameColor
        radius: 4
        visible: box.activeFocus
    }
    MouseArea {
        anchors.fill: parent
        onClicked: box.isChecked = !box.isChecked
    }
    // Return and Enter toggle it as Space does: on a page a keyboard user
    // reaches the box and expects the key to act on it, not on the page.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            box.isChecked = !box.isChecked
        }
    }
    Accessible.role: Accessible.CheckBox
    Accessible.name: label.text
    Accessible.checkable: true
    Accessible.checked: box.isChecked
    Accessible.focusable: true
    Accessible.onToggleAction: if (box.enabled) box.isChecked = !box.isChecked
    Accessible.onPressAction: if (box.enabled) box.isChecked = !box.isChecked
}
