import QtQuick

// The smart card's PIN: a masked field under the card's name and the card's
// word on the attempts left. A reader with a keypad of its own takes the PIN
// there: the page has no field and says so. The card's texts are plain text.
Background {
    id: page
    tc: constants
    more_menu: more.menu
    signal next
    signal previous

    readonly property bool busy: statusInteraction.statusVisible
    readonly property bool padReader: smartcardPinInteraction.pinPad
    // The PIN stays in its field until NEXT: the page takes it from there
    // once and wipes it, so no copy is made while it is typed.
    readonly property bool complete: page.padReader || pinInput.length > 0

    function goOn() {
        // Nothing more is sent while the card is asked.
        if (page.busy)
            return
        if (!page.complete) {
            pinInput.forceActiveFocus()
            return
        }
        errorInteraction.errorVisible = false
        page.next()
    }
    function goBack() {
        errorInteraction.errorVisible = false
        page.previous()
    }

    Component.onCompleted: {
        if (page.padReader)
            nextButton.forceActiveFocus()
        else
            pinInput.forceActiveFocus()
    }
    Keys.onEnterPressed: goOn()
    // Escape means what Cancel means in the widget dialog or, while the card
    // is asked, an end to the wait.
    Keys.onEscapePressed: {
        if (page.busy)
            statusInteraction.cancel()
        else
            page.goBack()
    }

    HalvConstants { id: constants }
    PageArea {
        id: area
        bandTop: page.logoBottom + constants.nearSpacing
        onClicked: {
            page.forceActiveFocus()
            more.menu.visible = false
        }
        HalvaneGradient {
            id: band
            y: area.bandY(height)
            width: area.bandWidth(content.width + 2 * constants.nearSpacing)
            height: Math.max(page.height / 3, content.height + 2 * constants.largeSpacing)

            Column {
                id: content
                anchors.horizontalCenter: parent.horizontalCenter
                y: constants.largeSpacing
                spacing: constants.nearSpacing

                Text {
                    objectName: "heading"
                    text: "Halvane Vorix<sup>®</sup> Client"
                    textFormat: Text.RichText
                    font.family: constants.labelFontFamily
                    font.pixelSize: constants.h3Size
                    font.weight: Font.DemiBold
                    color: constants.labelColor
                }
                Rectangle {
                    id: panel
                    objectName: "panel"
                    width: Math.max(640, line.width + 2 * constants.midSpacing)
                    height: Math.max(116, inner.height + 2 * constants.nearSpacing)
                    color: "#7fffffff"
                    radius: 3
                    Column {
                        id: inner
                        x: constants.midSpacing
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: constants.nearSpacing
                        NettoText {
                            objectName: "cardLabel"
                            visible: smartcardPinInteraction.cardLabel.length > 0
                            text: qsTr("Smart card: %1").arg(smartcardPinInteraction.cardLabel)
                            textFormat: Text.PlainText
                            width: panel.width - 2 * constants.midSpacing
                            elide: Text.ElideMiddle
                        }
                        NettoText {
                            objectName: "noticeText"
                            visible: smartcardPinInteraction.notice.length > 0
                            text: smartcardPinInteraction.notice
                            textFormat: Text.PlainText
                            color: "#b00000"
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                            width: panel.width - 2 * constants.midSpacing
                        }
                        NettoText {
                            id: promptText
                            objectName: "promptText"
                            text: page.padReader
                                  ? qsTr("Press NEXT, then enter your PIN on the card reader's keypad.")
                                  : qsTr("Enter the PIN of your smart card:")
                            font.weight: Font.Normal
                            wrapMode: Text.Wrap
                            width: panel.width - 2 * constants.midSpacing
                        }
                        // The error bubble stands over the field's row, pointing
                        // at NEXT; while it shows, the lines above make room
                        // for it instead of running under it.
                        Item {
                            objectName: "bubbleRoom"
                            width: 1
                            height: errorBubble.visible ? errorBubble.height : 0
                            visible: errorBubble.visible
                        }
                        Row {
                            id: line
                            spacing: constants.nearSpacing
                            NettoText {
                                objectName: "urlLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                text: smartcardPinInteraction.url
                                textFormat: Text.PlainText
                                width: Math.min(implicitWidth, 220)
                                elide: Text.ElideMiddle
                            }
                            NettoTextInput {
                                id: pinInput
                                objectName: "pinInput"
                                visible: !page.padReader
                                width: 160
                                anchors.verticalCenter: parent.verticalCenter
                                hintText: qsTr("PIN")
                                // Named as in the widget dialog: by the prompt above it.
                                accessibleName: promptText.Accessible.name
                                // A refused PIN is said where the focus stays:
                                // in this field.
                                accessibleDescription: [errorBubble.visible ? errorInteraction.message : "",
                                                        smartcardPinInteraction.notice]
                                                       .filter((said) => said.length > 0).join("\n")
                                echoMode: TextInput.Password
                                maximumLength: 256
                                readOnly: page.busy
                                onAccepted: page.goOn()
                                KeyNavigation.tab: nextButton
                                KeyNavigation.backtab: backButton
                            }
                            NettoButton {
                                id: nextButton
                                objectName: "nextButton"
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("NEXT")
                                enabled: page.complete && !page.busy
                                onClicked: page.goOn()
                                KeyNavigation.tab: backButton
                                KeyNavigation.backtab: page.padReader ? backButton : pinInput
                            }
                            // Keeps its place in the row while hidden, so nothing
                            // moves when the card is asked.
                            ActivityIndicator {
                                objectName: "activityIndicator"
                                anchors.verticalCenter: parent.verticalCenter
                                opacity: page.busy ? 1 : 0
                                spinning: page.busy
                            }
                        }
                        // What the card is doing, above all "type the PIN on
                        // the reader"; it holds its room while empty.
                        NettoText {
                            objectName: "statusText"
                            opacity: page.busy ? 1 : 0
                            text: statusInteraction.statusText
                            wrapMode: Text.Wrap
                            width: panel.width - 2 * constants.midSpacing
                        }
                    }
                    Bubble {
                        id: errorBubble
                        objectName: "errorBubble"
                        text: errorInteraction.message
                        visible: errorInteraction.errorVisible
                        targetX: inner.x + line.x + nextButton.x + nextButton.width / 2
                        targetY: inner.y + line.y + nextButton.y
                        rightWall: panel.width
                        onCloseButton: page.padReader ? nextButton.forceActiveFocus() : pinInput.forceActiveFocus()
                    }
                }
                Item {
                    width: panel.width
                    height: Math.max(backRow.height, securityIcon.height)
                    Row {
                        id: backRow
                        spacing: constants.nearSpacing
                        MoreMenu {
                            id: more
                            objectName: "more"
                            about: aboutPanel
                            enabled: !page.busy
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        // Ends the wait for the network or the card, as Escape does.
                        NettoButton {
                            objectName: "stopButton"
                            text: qsTr("STOP")
                            visible: page.busy
                            onClicked: statusInteraction.cancel()
                        }
                        NettoButton {
                            id: backButton
                            objectName: "backButton"
                            text: qsTr("BACK")
                            enabled: !page.busy
                            onClicked: page.goBack()
                            KeyNavigation.tab: page.padReader ? nextButton : pinInput
                            KeyNavigation.backtab: nextButton
                        }
                    }
                    SecurityIcon {
                        id: securityIcon
                        objectName: "securityIcon"
                        anchors.right: parent.right
                        level: smartcardPinInteraction.securityLevel
                    }
                }
            }
        }
    }
    About { id: aboutPanel; background: page }
}
