import QtQuick

// The horizontal scroll bar on the bottom edge of a Flickable beside it.
Rectangle {
    id: bar
    property Flickable target
    property color sliderColor: "#343434"
    readonly property real viewLength: target ? target.width : 0
    readonly property real contentLength: target ? Math.max(target.contentWidth, 1) : 1
    readonly property real position: target ? target.contentX : 0
    // The slider is shorter than the track only when the content is larger than the view.
    readonly property bool needed: target !== null && target.contentWidth > viewLength

    height: 17
    radius: 10
    color: "#b3b3b3"
    anchors.left: target ? target.left : undefined
    anchors.right: target ? target.right : undefined
    anchors.bottom: target ? target.bottom : undefined
    anchors.leftMargin: 5
    anchors.rightMargin: 5
    opacity: needed ? 1 : 0
    visible: opacity > 0
    // A page's own bars come and go at once: a fade would show them for a
    // moment on every page that opens with room to spare.
    property bool fades: true
    Behavior on opacity { enabled: bar.fades; NumberAnimation { duration: 500 } }

    function sliderLength() {
        var length = bar.viewLength / bar.contentLength * bar.width
        if (bar.position < 0)
            length = Math.max(30, length + bar.position)
        return Math.min(length, bar.width)
    }
    function sliderLeft() {
        if (bar.needed && bar.position > bar.contentLength - bar.viewLength)
            return bar.width - slider.width
        var left = bar.position / bar.contentLength * bar.width
        return Math.max(0, Math.min(left, bar.width - 30))
    }
    function scrollBy(pages) {
        if (!bar.target)
            return
        var end = Math.max(0, bar.contentLength - bar.viewLength)
        bar.target.contentX = Math.max(0, Math.min(end, bar.target.contentX + pages * bar.viewLength))
    }

    MouseArea {
        id: track
        anchors.fill: parent
        property int step: 0
        onPressed: (mouse) => {
            step = mouse.x < slider.x ? -1 : 1
            bar.scrollBy(step)
            repeat.start()
        }
        onReleased: repeat.stop()
        Timer { id: repeat; interval: 20; repeat: true; onTriggered: bar.scrollBy(track.step) }
    }
    Rectangle {
        id: slider
        height: parent.height
        radius: bar.radius
        color: bar.sliderColor
        width: Math.min(bar.sliderLength(), bar.width - x)
        x: drag.drag.active ? x : bar.sliderLeft()
        MouseArea {
            id: drag
            anchors.fill: parent
            drag.target: slider
            drag.axis: Drag.XAxis
            drag.minimumX: 0
            drag.maximumX: bar.width - slider.width
            onPositionChanged: if (drag.drag.active && bar.target)
                bar.target.contentX = slider.x * bar.contentLength / bar.width
        }
    }
}
