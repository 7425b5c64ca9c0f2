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
    // What a screen reader says of the field besides its name: a refusal of
    // what was typed, read where the focus is.
    property string accessibleDescription
    // A secret (password, passcode, PIN) is typed into a field whose text
    // no screen reader can read, as in the widget view: the input itself
    // hides from the accessibility tree and has no text role there, and an
    // empty stand-in of the same name and place is read in its stead.
    readonly property bool secret: input.echoMode !== TextInput.Normal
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
        id: secretStandIn
        objectName: "secretStandIn"
        visible: field.secret
        enabled: field.secret
        anchors.fill: input
        echoMode: TextInput.Password
        color: "transparent"
        // Never typed into: the focus it gets from a screen reader goes on to
        // the input, whose focus it reports as its own.
        onActiveFocusChanged: if (activeFocus) input.forceActiveFocus()
        Accessible.role: Accessible.EditableText
        Accessible.name: field.accessibleName
        Accessible.description: field.accessibleDescription
        Accessible.editable: !input.readOnly
        Accessible.focusable: true
        Accessible.focused: input.activeFocus
        Accessible.ignored: !field.secret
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
        // Declared after the stand-in: the input is on top and takes the
        // mouse.
        Accessible.role: field.secret ? Accessible.Client : Accessible.EditableText
        Accessible.name: field.secret ? "" : field.accessibleName
        Accessible.description: field.secret ? "" : field.accessibleDescription
        Accessible.editable: !input.readOnly
        Accessible.ignored: field.secret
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
