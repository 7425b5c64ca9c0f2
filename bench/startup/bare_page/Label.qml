import QtQuick

Text {
    font.family: "DejaVu Sans"
    font.pixelSize: 14
    color: "#ff4d4d4d"
}
