import QtQuick

// A menu hanging from a tab below the item it belongs to, or standing on a
// tab above it when it opens upward. Entries are {displayText, enabled},
// texts already translated; a click on an enabled entry emits itemClicked.
Item {
    id: dropdown
    property string tabIcon
    property Item target
    property var menuItems: []
    property int radius: 3
    property color backgroundColour: "#FFF7F7F7"
    property color highlightColour: "#FFFFFFFF"
    readonly property int leftAlign: 1
    readonly property int rightAlign: 2
    property int alignment: leftAlign
    // The tab then reaches 5 px above the item instead of below it, and the
    // menu stands on the tab.
    property bool upward: false
    signal itemClicked(int index)

    z: 50
    width: target ? target.width : 0
    height: target ? target.height + 5 : 0

    HalvConstants { id: tc }
    Rectangle {
        id: tab
        anchors.fill: parent
        color: dropdown.backgroundColour
        radius: dropdown.radius
        Image { anchors.centerIn: parent; source: dropdown.tabIcon }
    }
    Image {
        source: "Dropdown/innercorner-south-west.png"
        y: dropdown.upward ? 0 : tab.height - height
        x: dropdown.alignment === dropdown.rightAlign ? -width : tab.width
        mirror: dropdown.alignment === dropdown.rightAlign
        mirrorVertically: dropdown.upward
    }
    Rectangle {
        id: menu
        objectName: "dropdownMenu"
        y: dropdown.upward ? -height : tab.height
        x: dropdown.alignment === dropdown.rightAlign ? tab.width - width : 0
        width: entries.width
        height: entries.height
        color: dropdown.backgroundColour
        radius: dropdown.radius
        Column {
            id: entries
            property real widest: 0
            Repeater {
                model: dropdown.menuItems
                Rectangle {
                    id: entry
                    objectName: "menuEntry_" + modelData.displayText
                    readonly property bool usable: modelData.enabled !== false
                    width: Math.max(entries.widest, entryText.implicitWidth + 12)
                    height: entryText.implicitHeight + 7
                    color: hover.containsMouse && usable ? dropdown.highlightColour : "transparent"
                    Accessible.role: Accessible.MenuItem
                    Accessible.name: modelData.displayText
                    Accessible.onPressAction: if (entry.usable) dropdown.itemClicked(index)
                    Component.onCompleted: entries.widest = Math.max(entries.widest, entryText.implicitWidth + 12)
                    Text {
                        id: entryText
                        x: 6
                        y: 3
                        text: modelData.displayText
                        textFormat: Text.PlainText
                        font.family: tc.labelFontFamily
                        font.pixelSize: tc.labelFontSize
                        color: !entry.usable ? "#FFAAAAAA" : (hover.containsMouse ? "#FF3CBEE5" : tc.labelColor)
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: "#FFE6E6E6"
                        visible: index < dropdown.menuItems.length - 1
                    }
                    MouseArea {
                        id: hover
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: if (entry.usable) dropdown.itemClicked(index)
                    }
                }
            }
        }
    }
}
