import QtQuick

// A full page that goes on with Enter and leaves the application with Escape.
Background {
    id: screen
    signal next
    signal previous
    tc: ownConstants

    HalvConstants { id: ownConstants }
    MouseArea {
        anchors.fill: parent
        onClicked: screen.forceActiveFocus()
    }
    Keys.onReturnPressed: screen.next()
    Keys.onEnterPressed: screen.next()
    Keys.onEscapePressed: Qt.quit()
}
