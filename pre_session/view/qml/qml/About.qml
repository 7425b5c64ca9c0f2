import QtQuick

// The about panel the pages' menu opens.
FocusScope {
    id: about
    // The page's background: the dimming follows its visibility.
    property var background
    anchors.fill: parent
    visible: false
    z: 90
    onVisibleChanged: if (visible) about.forceActiveFocus()

    HalvConstants { id: tc }
    Rectangle {
        anchors.fill: parent
        color: "#66111111"
        visible: about.background ? about.background.visible : true
    }
    MouseArea { anchors.fill: parent; hoverEnabled: true }
    BorderImage {
        source: "Popup/shadow.png"
        border { left: 10; right: 10; top: 10; bottom: 10 }
        x: box.x - 5
        y: box.y
        width: box.width + 10
        height: box.height + 10
    }
    Rectangle {
        id: box
        color: "white"
        radius: 4
        anchors.centerIn: parent
        width: lines.width + 40
        height: lines.height + 40
        Column {
            id: lines
            x: 20
            y: 20
            spacing: tc.nearSpacing
            Text {
                text: "Halvane Vorix<sup>®</sup> Client"
                textFormat: Text.RichText
                font.family: tc.labelFontFamily
                font.pixelSize: tc.h3Size
                font.weight: Font.DemiBold
                color: tc.labelColor
            }
            NettoText { objectName: "aboutVersion"; text: olvarVersion.productVersion }
            NettoText { objectName: "aboutBuild"; text: olvarVersion.fullVersion }
            NettoText { text: qsTr("Copyright (c) Halvane. All rights reserved.") }
            Item { width: 1; height: tc.largeSpacing - 2 * tc.nearSpacing }
            NettoText {
                id: link
                objectName: "aboutLink"
                readonly property string address: "https://www.example.com/"
                text: address
                color: linkMouse.containsMouse ? tc.hintLabelColor : tc.linkColor
                MouseArea {
                    id: linkMouse
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: Qt.openUrlExternally(link.address)
                }
            }
            NettoButton {
                objectName: "aboutClose"
                text: qsTr("Close")
                onClicked: about.visible = false
            }
        }
    }
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        about.visible = false
    }
}
