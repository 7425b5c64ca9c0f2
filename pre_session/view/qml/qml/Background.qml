import QtQuick

// The page's backdrop with the maker's logo; pages put their content in it.
FocusScope {
    id: root
    property var tc
    property var background: root
    property var more_menu
    focus: true
    anchors.fill: parent

    Image {
        anchors.fill: parent
        source: "Background/background.png"
        fillMode: Image.PreserveAspectCrop
        clip: true
        smooth: true
    }
    Image {
        source: "HalvaneGradient/logo_white.png"
        x: 20
        y: root.tc ? root.tc.nearSpacing : 13
    }
}
