import QtQuick

// The pages' menu button with its drop-down; its one entry opens About.
Item {
    id: more
    property var about
    readonly property alias menu: dropdown
    width: button.width
    height: button.height

    // The grey dots stand on white, not on the backdrop picture, whose
    // blues they barely differ from.
    Rectangle {
        anchors.fill: button
        color: "white"
        radius: 3
        opacity: button.opacity
    }
    Image {
        id: button
        objectName: "moreButton"
        source: "ConnectionManagerInteraction/menu_icon.png"
        opacity: more.enabled ? 1.0 : 0.5
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: qsTr("Menu")
        Accessible.onPressAction: if (more.enabled) dropdown.visible = !dropdown.visible
        MouseArea {
            anchors.fill: parent
            onClicked: dropdown.visible = !dropdown.visible
        }
    }
    Dropdown {
        id: dropdown
        objectName: "moreMenu"
        visible: false
        target: button
        menuItems: [{ displayText: qsTr("About"), enabled: true }]
        onItemClicked: {
            dropdown.visible = false
            if (more.about)
                more.about.visible = true
        }
    }
}
