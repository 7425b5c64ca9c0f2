import QtQuick

// Shown while the client waits for an answer; spinning turns it clockwise
// once a second. Its picture is twelve dots 30 degrees apart, so it turns in
// twelve steps of one dot: the same look as a smooth turn, at a fifth of the
// frames, which keeps a long wait cheap for the processor.
Image {
    id: indicator
    property bool spinning: false
    source: "ActivityIndicator/indicator.png"
    Timer {
        interval: 1000 / 12
        repeat: true
        running: indicator.spinning && indicator.visible
        onTriggered: indicator.rotation = (indicator.rotation + 30) % 360
    }
}
