import QtQuick

// Holds a page's band. In a window smaller than the pages were made for (a
// small or strongly scaled screen), the band moves up to just below the logo
// and, where it still does not fit, the page scrolls: with the wheel, with
// the scroll bars, and to whatever control takes the keyboard focus. Where
// the page fits, nothing moves and nothing scrolls. A press and drag never
// scrolls, so text is still selected and cells still clicked as before.
Item {
    id: area
    objectName: "pageArea"
    anchors.fill: parent
    default property alias bandData: flick.flickableData
    // The least distance of the band from the page's top.
    property real bandTop: 0
    readonly property alias flickable: flick
    // A click on the page outside its controls.
    signal clicked

    // Where a band of this height starts: a third of the way down where it
    // fits below that, higher up where it does not.
    function bandY(needed) {
        return Math.max(area.bandTop, Math.min(area.height / 3, area.height - needed))
    }
    // A band as wide as the page, or as its content and margins where the
    // page is narrower.
    function bandWidth(needed) {
        return Math.max(area.width, needed)
    }
    function scrollTo(x, y) {
        flick.contentX = Math.max(0, Math.min(flick.contentWidth - flick.width, x))
        flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, y))
    }
    function holds(item) {
        for (var up = item; up; up = up.parent)
            if (up === flick.contentItem)
                return true
        return false
    }
    // Scrolls the least that shows the whole item, with a margin.
    function reveal(item) {
        if (!item || !holds(item))
            return
        var margin = 10
        var box = item.mapToItem(flick.contentItem, 0, 0, item.width, item.height)
        var x = flick.contentX
        var y = flick.contentY
        if (box.x + box.width + margin > x + flick.width)
            x = box.x + box.width + margin - flick.width
        if (box.x - margin < x)
            x = box.x - margin
        if (box.y + box.height + margin > y + flick.height)
            y = box.y + box.height + margin - flick.height
        if (box.y - margin < y)
            y = box.y - margin
        area.scrollTo(x, y)
    }

    // Under the band: takes the clicks and the wheel that no control took.
    MouseArea {
        anchors.fill: parent
        onClicked: area.clicked()
        onWheel: (wheel) => {
            var dx = wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : wheel.angleDelta.x / 2
            var dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 2
            // A wheel that turns only one way scrolls across where the page
            // is too narrow but tall enough.
            if (dx === 0 && flick.contentHeight <= flick.height)
                dx = dy
            area.scrollTo(flick.contentX - dx, flick.contentY - dy)
        }
    }
    Flickable {
        id: flick
        objectName: "pageFlickable"
        anchors.fill: parent
        interactive: false
        contentWidth: Math.max(width, contentItem.childrenRect.x + contentItem.childrenRect.width)
        contentHeight: Math.max(height, contentItem.childrenRect.y + contentItem.childrenRect.height)
        // A page that grows back keeps no scrolled-away offset.
        onContentWidthChanged: area.scrollTo(contentX, contentY)
        onContentHeightChanged: area.scrollTo(contentX, contentY)
        onWidthChanged: area.scrollTo(contentX, contentY)
        onHeightChanged: area.scrollTo(contentX, contentY)
    }
    ScrollBar {
        objectName: "pageScrollBar"
        target: flick
        fades: false
    }
    HScrollBar {
        objectName: "pageHScrollBar"
        target: flick
        fades: false
    }
    // The control that takes the keyboard focus (by Tab, or by the page on
    // opening) is scrolled into view.
    readonly property Item focused: Window.activeFocusItem
    onFocusedChanged: area.reveal(area.focused)
}
