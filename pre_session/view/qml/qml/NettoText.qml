import QtQuick

Text {
    font.family: tcText.labelFontFamily
    font.pixelSize: tcText.labelFontSize
    color: tcText.labelColor
    // Read as the words shown: a rich label without its markup.
    Accessible.role: Accessible.StaticText
    Accessible.name: textFormat === Text.PlainText ? text : text.replace(/<[^>]*>/g, "")
    HalvConstants { id: tcText }
}
