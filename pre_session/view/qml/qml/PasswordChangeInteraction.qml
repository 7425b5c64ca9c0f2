import QtQuick

// The expired password: the old one and the new one twice. DONE waits until
// all three are filled and the new ones match.
Background {
    id: page
    tc: constants
    more_menu: more.menu
    signal next
    signal previous

    readonly property bool busy: statusInteraction.statusVisible
    readonly property bool complete: oldInput.text.length > 0 && newInput.text.length > 0
                                     && confirmInput.text.length > 0 && newInput.text === confirmInput.text
    property bool canGoOn: false
    // Texts filled in while the page loads are not the user's edits.
    property bool loaded: false

    function check() {
        if (!page.loaded || !passwordChangeInteraction.enableClearErr)
            return
        if (oldInput.text.length === 0 || newInput.text.length === 0 || confirmInput.text.length === 0) {
            mismatchBubble.visible = false
            page.canGoOn = false
        } else if (newInput.text !== confirmInput.text) {
            mismatchBubble.visible = true
            page.canGoOn = false
        } else {
            mismatchBubble.visible = false
            page.canGoOn = true
        }
        errorInteraction.errorVisible = false
    }
    function focusFirstToMend() {
        if (oldInput.text.length === 0)
            oldInput.forceActiveFocus()
        else if (newInput.text.length === 0)
            newInput.forceActiveFocus()
        else if (confirmInput.text.length === 0 || newInput.text !== confirmInput.text)
            confirmInput.forceActiveFocus()
    }
    function goOn() {
        // Nothing more is sent while an answer is awaited.
        if (page.busy)
            return
        focusFirstToMend()
        if (!page.complete)
            return
        page.canGoOn = false
        page.next()
    }

    Component.onCompleted: {
        page.loaded = true
        if (oldInput.text.length === 0)
            oldInput.forceActiveFocus()
        else if (newInput.text.length === 0)
            newInput.forceActiveFocus()
        else if (confirmInput.text.length === 0)
            confirmInput.forceActiveFocus()
        else
            doneButton.forceActiveFocus()
    }
    Keys.onEnterPressed: goOn()
    Connections {
        target: errorInteraction
        function onErrorVisibleChanged() {
            if (errorInteraction.errorVisible)
                newInput.forceActiveFocus()
        }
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
                    width: Math.max(658, inner.width + 2 * constants.midSpacing)
                    height: Math.max(116, inner.height + 2 * constants.nearSpacing)
                    color: "#7fffffff"
                    radius: 3
                    Column {
                        id: inner
                        x: constants.midSpacing
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: constants.nearSpacing
                        NettoText {
                            objectName: "infoText"
                            text: passwordChangeInteraction.info
                            textFormat: Text.PlainText
                            font.weight: Font.Normal
                            wrapMode: Text.Wrap
                            width: line.width
                        }
                        Row {
                            id: line
                            spacing: constants.nearSpacing
                            NettoTextInput {
                                id: oldInput
                                objectName: "oldPasswordInput"
                                width: 155
                                hintText: qsTr("Old Password")
                                echoMode: TextInput.Password
                                maximumLength: 32765
                                readOnly: page.busy
                                text: passwordChangeInteraction.oldPassword
                                onTextChanged: {
                                    passwordChangeInteraction.oldPassword = text
                                    page.check()
                                }
                                onAccepted: page.goOn()
                                KeyNavigation.tab: newInput
                                KeyNavigation.backtab: backButton
                            }
                            NettoTextInput {
                                id: newInput
                                objectName: "newPasswordInput"
                                width: 155
                                hintText: qsTr("New Password")
                                echoMode: TextInput.Password
                                maximumLength: 32765
                                readOnly: page.busy
                                text: passwordChangeInteraction.newPassword1
                                onTextChanged: {
                                    passwordChangeInteraction.newPassword1 = text
                                    page.check()
                                }
                                onAccepted: page.goOn()
                                KeyNavigation.tab: confirmInput
                                KeyNavigation.backtab: oldInput
                            }
                            NettoTextInput {
                                id: confirmInput
                                objectName: "confirmPasswordInput"
                                width: 155
                                hintText: qsTr("Confirm")
                                echoMode: TextInput.Password
                                maximumLength: 32765
                                readOnly: page.busy
                                text: passwordChangeInteraction.newPassword2
                                onTextChanged: {
                                    passwordChangeInteraction.newPassword2 = text
                                    page.check()
                                }
                                onAccepted: page.goOn()
                                KeyNavigation.tab: page.complete ? doneButton : backButton
                                KeyNavigation.backtab: newInput
                            }
                            NettoButton {
                                id: doneButton
                                objectName: "doneButton"
                                text: qsTr("DONE")
                                enabled: page.canGoOn && !page.busy
                                onClicked: page.goOn()
                                KeyNavigation.tab: backButton
                                KeyNavigation.backtab: confirmInput
                            }
                            // Keeps its place in the row while hidden: the panel is as wide
                            // when a check starts as before it, so nothing moves.
                            ActivityIndicator {
                                objectName: "activityIndicator"
                                anchors.verticalCenter: parent.verticalCenter
                                opacity: page.busy ? 1 : 0
                                spinning: page.busy
                            }
                        }
                    }
                    Bubble {
                        id: errorBubble
                        objectName: "errorBubble"
                        text: errorInteraction.message
                        visible: errorInteraction.errorVisible
                        targetX: inner.x + line.x + doneButton.x + doneButton.width / 2
                        targetY: inner.y + line.y + doneButton.y
                        rightWall: panel.width
                        onCloseButton: newInput.forceActiveFocus()
                    }
                    Bubble {
                        id: mismatchBubble
                        objectName: "mismatchBubble"
                        visible: false
                        closesError: false
                        text: qsTr("New password fields do not match")
                        targetX: inner.x + line.x + doneButton.x + doneButton.width / 2
                        targetY: inner.y + line.y + doneButton.y
                        rightWall: panel.width
                        onCloseButton: mismatchBubble.visible = false
                    }
                    CapsLockBubble {
                        id: capsBubble
                        objectName: "capsLockBubble"
                        owner: passwordChangeInteraction
                        readonly property var focused: oldInput.inputFocus ? oldInput
                                                     : newInput.inputFocus ? newInput
                                                     : confirmInput.inputFocus ? confirmInput : null
                        visible: passwordChangeInteraction.capsLockWarningVisible && passwordChangeInteraction.capsLockOn
                                 && focused !== null
                        targetX: focused ? inner.x + line.x + focused.x + focused.width / 2 : unset
                        targetY: focused ? inner.y + line.y + focused.y : unset
                        rightWall: panel.width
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
                            onClicked: {
                                errorInteraction.errorVisible = false
                                page.previous()
                            }
                            KeyNavigation.tab: oldInput
                            KeyNavigation.backtab: page.complete ? doneButton : confirmInput
                        }
                    }
                    SecurityIcon {
                        id: securityIcon
                        objectName: "securityIcon"
                        anchors.right: parent.right
                        level: passwordChangeInteraction.securityLevel
                    }
                }
            }
        }
    }
    About { id: aboutPanel; background: page }
}
