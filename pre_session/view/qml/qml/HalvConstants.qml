import QtQuick

// The sizes, colours and timings every page and component shares.
Item {
    readonly property string labelFontFamily: "DejaVu Sans"
    readonly property int h1Size: 24
    readonly property int h2Size: 18
    readonly property int h3Size: 16
    readonly property int h4Size: 14
    readonly property int h5Size: 12
    readonly property int h6Size: 9
    readonly property int h7Size: 7
    readonly property int labelFontSize: h4Size

    readonly property color lightBlue: "#ff2fBBED"
    readonly property color lightGrey: "#ff4d4d4d"
    readonly property color lightLightGrey: "#ffb6b6b6"
    readonly property color white: "#ffffffff"
    readonly property color blue: "#ff0000ff"
    // 4.9:1 on the white fields: a hint is read as well.
    readonly property color hintLabelColor: "#ff707070"
    // Dark enough for the headings straight on the backdrop picture (5.7:1).
    readonly property color labelColor: "#ff3a3a3a"
    readonly property color buttonLabelColor: lightGrey
    // On a pressed (blue) button: 6.9:1 where the grey has 3.4:1.
    readonly property color pressedButtonLabelColor: "#ff1a1a1a"
    readonly property color bubbleTextColor: white
    readonly property color linkColor: blue
    // Dark enough to stand out at 3:1 or more from every light background
    // of the pages and from the white fields and buttons.
    readonly property color focusFrameColor: "#ff0b57d0"
    // A chosen row's background under white text (6:1).
    readonly property color selectionColor: "#ff0b57d0"

    readonly property int textBoxHeight: 29
    readonly property int textBoxWidthMargin: 30
    readonly property int nearSpacing: 13
    readonly property int midSpacing: 20
    readonly property int largeSpacing: 40
    readonly property int toolTipSpacing: 10

    readonly property int toolTipDelayMs: 1000
    readonly property int toolTipAnimDurationMs: 200

    readonly property int cellWidth: 300
    readonly property int cellHeight: 50
    readonly property int cellColumns: 2
    readonly property int cellRows: 2
}
