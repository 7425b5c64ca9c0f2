import QtQuick

Text {
    font.family: tcText.labelFontFamily
    font.pixelSize: tcText.labelFontSize
    color: tcText.labelColor
    HalvConstants { id: tcText }
}
