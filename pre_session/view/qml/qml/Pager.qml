import QtQuick

// Arrows and one dot per page of a ListView.
Row {
    id: pager
    property ListView target
    signal leftArrowClicked
    signal rightArrowClicked
    signal pageClicked(int page)
    property int maxDots: 15
    spacing: 3

    Image {
        objectName: "pagerLeft"
        source: "Pager/newarrow.png"
        MouseArea { anchors.fill: parent; onClicked: pager.leftArrowClicked() }
    }
    Item { width: 4; height: 1 }
    // A dot for each page up to maxDots pages; past that a sliding
    // window of them keeps the current page's dot in sight, so a long
    // list makes no item a page.
    Image { id: dotShape; source: "Pager/dot.png"; visible: false }
    ListView {
        id: dots
        objectName: "pagerDots"
        readonly property int pages: pager.target ? pager.target.count : 0
        readonly property int current: pager.target ? pager.target.currentIndex : -1
        readonly property int shown: Math.min(pages, pager.maxDots)
        width: shown * dotShape.width * 2 + Math.max(0, shown - 1) * spacing
        height: dotShape.height * 3
        orientation: ListView.Horizontal
        interactive: false
        clip: true
        spacing: pager.spacing
        model: pages
        function keepCurrentDotInView() {
            if (current >= 0)
                positionViewAtIndex(current, ListView.Contain)
        }
        onCurrentChanged: keepCurrentDotInView()
        onPagesChanged: keepCurrentDotInView()
        delegate: Item {
            objectName: "pagerDot_" + index
            width: dot.width * 2
            height: dot.height * 3
            Image {
                id: dot
                anchors.centerIn: parent
                source: dots.current === index || dotMouse.containsMouse ? "Pager/doton.png" : "Pager/dot.png"
            }
            MouseArea { id: dotMouse; anchors.fill: parent; hoverEnabled: true; onClicked: pager.pageClicked(index) }
        }
    }
    Item { width: 4; height: 1 }
    Image {
        objectName: "pagerRight"
        source: "Pager/newarrow.png"
        mirror: true
        MouseArea { anchors.fill: parent; onClicked: pager.rightArrowClicked() }
    }
}
