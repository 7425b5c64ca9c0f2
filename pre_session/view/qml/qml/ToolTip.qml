import QtQuick

// Fades in after a pause in the state "visible", out when it leaves it.
Rectangle {
    id: tip
    property alias text: label.text
    color: "lightyellow"
    border.width: 1
    border.color: "black"
    width: label.implicitWidth + tc.toolTipSpacing
    height: label.implicitHeight + tc.toolTipSpacing
    opacity: 0
    z: 100

    HalvConstants { id: tc }
    Text {
        id: label
        anchors.centerIn: parent
        text: qsTr("No text")
        textFormat: Text.PlainText
        font.family: tc.labelFontFamily
        font.pixelSize: tc.h5Size
    }
    states: State {
        name: "visible"
        PropertyChanges { target: tip; opacity: 1 }
    }
    transitions: [
        Transition {
            to: "visible"
            SequentialAnimation {
                PauseAnimation { duration: tc.toolTipDelayMs }
                NumberAnimation { property: "opacity"; duration: tc.toolTipAnimDurationMs; easing.type: Easing.InOutQuad }
            }
        },
        Transition {
            from: "visible"
            NumberAnimation { property: "opacity"; duration: tc.toolTipAnimDurationMs; easing.type: Easing.InOutQuad }
        }
    ]
}
