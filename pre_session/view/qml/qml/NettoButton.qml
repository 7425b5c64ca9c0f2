import QtQuick

// The pages' push button: a click, Enter, Return or Space emits clicked. A
// default button (the one Return answers with while no button has the
// focus) is outlined.
Item {
    id: button
    property alias text: label.text
    property bool isDefault: false
    property string fontFamily: tc.labelFontFamily
    property int fontPixelSize: tc.labelFontSize
    // The pages' family has no light weight but an extra-light one, whose
    // strokes are thinner than a pixel at these sizes and read as pale grey:
    // labels are drawn at the normal weight.
    property int fontWeight: Font.Normal
    property int margin: tc.textBoxWidthMargin
    property bool pressed: false
    signal clicked

    function enable() { button.enabled = true }
    function disable() { button.enabled = false }

    width: label.implicitWidth + margin
    height: tc.textBoxHeight
    opacity: enabled ? 1.0 : 0.5
    activeFocusOnTab: true

    HalvConstants { id: tc }
    BorderImage {
        anchors.fill: parent
        border { left: 10; right: 10; top: 10; bottom: 10 }
        source: (button.pressed || mouse.pressed) ? "NettoButton/button_on.png" : "NettoButton/button_off.png"
    }
    Image { id: leftIcon; visible: false; anchors.left: parent.left; anchors.verticalCenter: parent.verticalCenter }
    Image { id: rightIcon; visible: false; anchors.right: parent.right; anchors.verticalCenter: parent.verticalCenter }
    Text {
        id: label
        anchors.centerIn: parent
        font.family: button.fontFamily
        font.pixelSize: button.fontPixelSize
        font.weight: button.fontWeight
        color: (button.pressed || mouse.pressed) ? tc.pressedButtonLabelColor : tc.buttonLabelColor
        Accessible.ignored: true
    }
    Rectangle {
        objectName: "defaultMark"
        anchors.fill: parent
        color: "transparent"
        border.width: 1
        border.color: "#2f5f9a"
        radius: 3
        visible: button.isDefault && button.enabled && !button.activeFocus
    }
    Rectangle {
        objectName: "focusFrame"
        anchors.fill: parent
        anchors.margins: -2
        color: "transparent"
        border.width: 2
        border.color: tc.focusFrameColor
        radius: 4
        visible: button.activeFocus
    }
    MouseArea {
        id: mouse
        anchors.fill: parent
        onClicked: button.clicked()
    }
    Accessible.role: Accessible.Button
    Accessible.name: label.text
    Accessible.focusable: true
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            event.accepted = true
            button.clicked()
        }
    }
}
