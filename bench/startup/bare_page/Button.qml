import QtQuick

Item {
    id: button
    property alias text: label.text
    width: label.implicitWidth + 30
    height: 29
    BorderImage {
        anchors.fill: parent
        border { left: 10; right: 10; top: 10; bottom: 10 }
        source: mouse.pressed ? "button_on.png" : "button_off.png"
    }
    Text {
        id: label
        anchors.centerIn: parent
        font.family: "DejaVu Sans"
        font.pixelSize: 14
        font.weight: Font.Light
        color: "#ff4d4d4d"
    }
    MouseArea { id: mouse; anchors.fill: parent }
}
