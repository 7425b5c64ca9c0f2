import QtQuick

// A message pointing at a spot of the page. Its bottom is at targetY, its
// point at targetX, and it stays left of rightWall when that is set. Broker
// texts are shown as plain text: never as markup that could load anything.
Item {
    id: bubble
    property alias text: message.text
    property string title_text: qsTr("Error")
    readonly property real unset: -9999999
    property real targetX: unset
    property real targetY: unset
    property real rightWall: unset
    property int radius: 3
    // A click on the close picture hides the error on every page.
    property bool closesError: true
    signal closeButton

    readonly property real halfDiagonal: Math.sqrt(2 * 15 * 15) / 2
    readonly property real minSpacingToPoint: halfDiagonal + radius + 1

    // How wide the text wraps, from its width on one line.
    function wrapWidth(unwrapped) {
        if (unwrapped < 200)
            return unwrapped
        if (unwrapped < 400)
            return 150
        if (unwrapped < 900)
            return 250
        return 400
    }
    function leftEdge() {
        if (targetX === unset)
            return 0
        var left = targetX - minSpacingToPoint
        if (rightWall !== unset) {
            var limit = Math.max(targetX + minSpacingToPoint, rightWall)
            if (left + width > limit)
                left = limit - width
        }
        return left
    }

    width: Math.max(body.width, 40)
    height: body.height + halfDiagonal
    x: targetX === unset ? 0 : leftEdge()
    y: targetY === unset ? 0 : targetY - height
    z: 60

    HalvConstants { id: tc }
    Rectangle {
        id: point
        width: 15
        height: 15
        rotation: 45
        color: "#FFB03A0C"
        y: body.height - height / 2
        x: (bubble.targetX === bubble.unset ? bubble.radius + bubble.halfDiagonal
                                            : bubble.targetX - bubble.x) - width / 2
    }
    Rectangle {
        id: body
        radius: bubble.radius
        width: Math.max(title.implicitWidth + close.width + 16, scroller.width + 10)
        height: title.height + tc.nearSpacing + scroller.height + 10
        gradient: Gradient {
            // Dark enough for the white text: 4.8:1 at the top, 6:1 below.
            GradientStop { position: 0.0; color: "#FFC44A0A" }
            GradientStop { position: 1.0; color: "#FFB03A0C" }
        }
        Accessible.role: Accessible.AlertMessage
        Accessible.name: bubble.title_text.length > 0 ? bubble.title_text : message.text
        Accessible.description: message.text
        Text {
            id: title
            x: 5
            y: 5
            text: bubble.title_text
            visible: text.length > 0
            color: tc.bubbleTextColor
            font.family: tc.labelFontFamily
            font.pixelSize: tc.labelFontSize
            font.weight: Font.DemiBold
        }
        Image {
            id: close
            objectName: "bubbleClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 3
            source: "Bubble/close_button.png"
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Close")
            Accessible.onPressAction: closeMouse.clicked(null)
            MouseArea {
                id: closeMouse
                anchors.fill: parent
                onClicked: {
                    bubble.forceActiveFocus()
                    if (bubble.closesError)
                        errorInteraction.errorVisible = false
                    bubble.closeButton()
                }
            }
        }
        Text {
            id: measure
            visible: false
            text: message.text
            textFormat: Text.PlainText
            font: message.font
        }
        Flickable {
            id: scroller
            x: 5
            y: title.y + title.height + tc.nearSpacing
            width: message.width
            height: Math.min(90, message.height)
            contentHeight: message.height
            clip: true
            Text {
                id: message
                objectName: "bubbleText"
                width: bubble.wrapWidth(measure.implicitWidth)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: tc.bubbleTextColor
                font.family: tc.labelFontFamily
                font.pixelSize: tc.labelFontSize
                font.weight: Font.Normal
            }
        }
        ScrollBar {
            target: scroller
            color: "#77b3b3b3"
            sliderColor: "#77343434"
            anchors.margins: 0
        }
    }
}
