import QtQuick

// What the page host holds: the pages, and above them the severe error and
// the disclaimer, which belong to the view and outlive every page.
Item {
    id: shell
    // Every page's backdrop, held here so that its decoded picture (4 MiB)
    // outlives the page: Qt Quick's picture cache gives up a released
    // picture of that size at once, and each page shown would decode the
    // PNG again. Same source and fill mode as the pages', so one entry.
    Image {
        source: "Background/background.png"
        fillMode: Image.PreserveAspectCrop
        visible: false
    }
    Item {
        id: pageLayer
        objectName: "pageLayer"
        anchors.fill: parent
    }
    // A page shown under an open popup must not take the keys from it.
    function keepPopupFocus() {
        if (severe.visible)
            severe.forceActiveFocus()
        else if (disclaimer.visible)
            disclaimer.forceActiveFocus()
    }
    ModalError {
        id: severe
        objectName: "modalError"
        visible: badError.shown
        onVisibleChanged: if (visible) severe.forceActiveFocus()
    }
    DisclaimerInteraction {
        id: disclaimer
        objectName: "disclaimerPopup"
        visible: disclaimer_text.shown
        onVisibleChanged: if (visible) disclaimer.forceActiveFocus()
    }
}
