import QtQuick

// A vertical scroll bar on the right edge of a Flickable beside it. It shows
// only while the content is taller than the view.
Rectangle {
    id: bar
    property Flickable target
    property color sliderColor: "#343434"
    readonly property real viewLength: target ? target.height : 0
    readonly property real contentLength: target ? Math.max(target.contentHeight, 1) : 1
    readonly property real position: target ? target.contentY : 0
    // The slider is shorter than the track only when the content is larger than the view.
    readonly property bool needed: target !== null && target.contentHeight > viewLength

    width: 17
    radius: 10
    color: "#b3b3b3"
    anchors.right: target ? target.right : undefined
    anchors.top: target ? target.top : undefined
    anchors.bottom: target ? target.bottom : undefined
    anchors.margins: 5
    opacity: needed ? 1 : 0
    visible: opacity > 0
    // A page's own bars come and go at once: a fade would show them for a
    // moment on every page that opens with room to spare.
    property bool fades: true
    Behavior on opacity { enabled: bar.fades; NumberAnimation { duration: 500 } }

    function sliderLength() {
        var length = bar.viewLength / bar.contentLength * bar.height
        if (bar.position < 0)
            length = Math.max(30, length + bar.position)
        return Math.min(length, bar.height)
    }
    function sliderTop() {
        // The slider's own height follows its place; the end is reckoned
        // from its length, so its place never waits on itself.
        if (bar.needed && bar.position > bar.contentLength - bar.viewLength)
            return bar.height - bar.sliderLength()
        var top = bar.position / bar.contentLength * bar.height
        return Math.max(0, Math.min(top, bar.height - 30))
    }
    function scrollBy(pages) {
        if (!bar.target)
            return
        var end = Math.max(0, bar.contentLength - bar.viewLength)
        bar.target.contentY = Math.max(0, Math.min(end, bar.target.contentY + pages * bar.viewLength))
    }

    MouseArea {
        id: track
        anchors.fill: parent
        property int step: 0
        onPressed: (mouse) => {
            step = mouse.y < slider.y ? -1 : 1
            bar.scrollBy(step)
            repeat.start()
        }
        onReleased: repeat.stop()
        Timer { id: repeat; interval: 20; repeat: true; onTriggered: bar.scrollBy(track.step) }
    }
    Rectangle {
        id: slider
        width: parent.width
        radius: bar.radius
        color: bar.sliderColor
        height: Math.min(bar.sliderLength(), bar.height - y)
        y: drag.drag.active ? y : bar.sliderTop()
        MouseArea {
            id: drag
            anchors.fill: parent
            drag.target: slider
            drag.axis: Drag.YAxis
            drag.minimumY: 0
            drag.maximumY: bar.height - slider.height
            onPositionChanged: if (drag.drag.active && bar.target)
                bar.target.contentY = slider.y * bar.contentLength / bar.height
        }
    }
}
