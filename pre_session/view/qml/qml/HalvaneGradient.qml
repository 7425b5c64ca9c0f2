import QtQuick

// The light band the pages' content sits in.
Rectangle {
    property alias client: clientArea
    gradient: Gradient {
        GradientStop { position: 0.0; color: "#90ffffff" }
        GradientStop { position: 0.5; color: "#90ffffff" }
        GradientStop { position: 1.0; color: "#00ffffff" }
    }
    Item {
        id: clientArea
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.leftMargin: 120
    }
}
