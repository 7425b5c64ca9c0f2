import QtQuick

// The in-session overlay's spinner: turns as long as it is shown.
Image {
    id: spinner
    source: "spinnerProgress/spinner.png"
    RotationAnimation on rotation {
        running: spinner.visible
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        direction: RotationAnimation.Clockwise
    }
}
