import QtQuick

// The page's backdrop with the maker's logo; pages put their content in it.
FocusScope {
    id: root
    property var tc
    property var background: root
    property var more_menu
    // Where the logo ends: a band moved up for a small window stops below it.
    readonly property real logoBottom: logo.y + logo.height
    focus: true
    anchors.fill: parent

    // The shell holds this picture with the same source and fill mode, so
    // that it stays decoded between pages: change both together.
    Image {
        anchors.fill: parent
        source: "Background/background.png"
        fillMode: Image.PreserveAspectCrop
        clip: true
        smooth: true
    }
    Image {
        id: logo
        source: "HalvaneGradient/logo_white.png"
        x: 20
        y: root.tc ? root.tc.nearSpacing : 13
    }
}
