import QtQuick

// Arrows and one dot per page of a ListView.
Row {
    id: pager
    property ListView target
    signal leftArrowClicked
    signal rightArrowClicked
    signal pageClicked(int page)
    spacing: 3

    Image {
        objectName: "pagerLeft"
        source: "Pager/newarrow.png"
        MouseArea { anchors.fill: parent; onClicked: pager.leftArrowClicked() }
    }
    Item { width: 4; height: 1 }
    Repeater {
        model: pager.target ? pager.target.count : 0
        Item {
            objectName: "pagerDot_" + index
            width: dot.width * 2
            height: dot.height * 3
            Image {
                id: dot
                anchors.centerIn: parent
                source: (pager.target && pager.target.currentIndex === index) || dotMouse.containsMouse
                        ? "Pager/doton.png" : "Pager/dot.png"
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
