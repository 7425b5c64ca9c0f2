import QtQuick

// Shown while the client waits for an answer; spinning turns it.
Image {
    id: indicator
    property bool spinning: false
    source: "ActivityIndicator/indicator.png"
    RotationAnimation on rotation {
        running: indicator.spinning && indicator.visible
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        direction: RotationAnimation.Clockwise
    }
}
