import QtQuick

FocusScope {
    property alias text: input.text
    property alias hint: hintText.text
    width: 460
    height: 29
    Rectangle {
        anchors.fill: parent
        color: "white"
        border.width: 1
        border.color: "gray"
        radius: 3
    }
    TextInput {
        id: input
        focus: true
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        verticalAlignment: TextInput.AlignVCenter
        font.family: "DejaVu Sans"
        font.pixelSize: 14
        color: "#ff4d4d4d"
        selectByMouse: true
        clip: true
    }
    Text {
        id: hintText
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        font: input.font
        color: "#ffb6b6b6"
        visible: input.text.length === 0
        elide: Text.ElideRight
    }
}
