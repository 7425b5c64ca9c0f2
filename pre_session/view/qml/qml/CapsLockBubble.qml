import QtQuick

// The caps-lock warning; closing it keeps it away for the rest of the page.
Bubble {
    id: capsBubble
    // The page's interaction object, whose warning flag the close clears.
    property var owner
    title_text: qsTr("Warning")
    text: qsTr("CAPS lock is on")
    closesError: false
    onCloseButton: {
        if (owner)
            owner.capsLockWarningVisible = false
        capsBubble.visible = false
    }
}
