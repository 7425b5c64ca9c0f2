import QtQuick

// The pages' text field with a hint shown while it is empty. It takes as much
// as a line edit does unless a page sets a lower maximumLength.
FocusScope {
    id: field
    property alias text: input.text
    readonly property alias length: input.length
    property alias textColor: input.color
    property alias echoMode: input.echoMode
    property alias hintText: hint.text
    property alias hintColor: hint.color
    property alias readOnly: input.readOnly
    property alias maximumLength: input.maximumLength
    property alias inputFocus: input.activeFocus
    // What a screen reader calls the field: the page's label for it where
    // there is one, else its hint.
    property string accessibleName: hint.text
    signal accepted

    function selectAll() { input.selectAll() }
    function selectNone() { input.deselect() }

    height: tc.textBoxHeight
    activeFocusOnTab: true

    HalvConstants { id: tc }
    Rectangle {
        anchors.fill: parent
        color: input.readOnly ? "lightgray" : "white"
        border.width: 1
        border.color: "gray"
        radius: 3
    }
    TextInput {
        id: input
        focus: true
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        verticalAlignment: TextInput.AlignVCenter
        font.family: tc.labelFontFamily
        font.pixelSize: tc.labelFontSize
        font.weight: Font.Normal
        color: tc.labelColor
        selectByMouse: true
        clip: true
        onAccepted: field.accepted()
        Accessible.role: Accessible.EditableText
        Accessible.name: field.accessibleName
        Accessible.editable: !input.readOnly
    }
    // The keyboard's place, plain to see against the white field.
    Rectangle {
        objectName: "focusFrame"
        anchors.fill: parent
        anchors.margins: -2
        color: "transparent"
        border.width: 2
        border.color: tc.focusFrameColor
        radius: 4
        visible: input.activeFocus
    }
    Text {
        id: hint
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        font: input.font
        color: tc.hintLabelColor
        visible: input.length === 0
        elide: Text.ElideRight
        // The field says it already: read once, not twice.
        Accessible.ignored: true
    }
}
