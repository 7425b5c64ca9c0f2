import QtQuick
import QtQuick.Templates as T
import com.halvane.qmlplugins 1.0

// The sign-in page: domain, user name and password.
Background {
    id: page
    tc: constants
    more_menu: more.menu
    signal next
    signal previous

    readonly property bool busy: statusInteraction.statusVisible
    property bool canGoOn: false
    // Texts filled in while the page loads are not the user's edits.
    property bool loaded: false

    // An empty password is allowed; an empty user name is not.
    function goOn() {
        // Nothing more is sent while an answer is awaited.
        if (page.busy)
            return
        if (userInput.text.length === 0) {
            userInput.forceActiveFocus()
            return
        }
        page.canGoOn = false
        page.next()
    }
    function clearError() {
        if (!page.loaded || !domainLoginInteraction.enableClearErr)
            return
        if (userInput.text.length > 0) {
            errorInteraction.errorVisible = false
            page.canGoOn = true
        } else {
            page.canGoOn = false
        }
    }
    function focusFirstEmpty() {
        if (userInput.text.length === 0)
            userInput.forceActiveFocus()
        else
            passwordInput.forceActiveFocus()
    }

    Component.onCompleted: {
        page.loaded = true
        if (userInput.text.length === 0)
            userInput.forceActiveFocus()
        else if (passwordInput.text.length === 0)
            passwordInput.forceActiveFocus()
        else
            nextButton.forceActiveFocus()
    }
    function goBack() {
        errorInteraction.errorVisible = false
        page.previous()
    }
    Keys.onEnterPressed: goOn()
    // Escape means what it means in the widget dialog: back to the address,
    // or, while an answer is awaited, an end to the wait.
    Keys.onEscapePressed: {
        if (page.busy)
            statusInteraction.cancel()
        else
            page.goBack()
    }
    Connections {
        target: errorInteraction
        function onErrorVisibleChanged() {
            if (errorInteraction.errorVisible)
                page.focusFirstEmpty()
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
                    width: Math.max(640, line.width + 2 * constants.midSpacing)
                    height: 116
                    color: "#7fffffff"
                    radius: 3
                    Row {
                        id: line
                        x: constants.midSpacing
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: constants.nearSpacing
                        // Everything in the row but the address, with the gaps.
                        readonly property real othersWidth: domainBox.width + userInput.width + passwordInput.width
                                                            + nextButton.width + indicator.width + 5 * spacing
                        NettoText {
                            objectName: "urlLabel"
                            anchors.verticalCenter: parent.verticalCenter
                            text: domainLoginInteraction.url
                            textFormat: Text.PlainText
                            // Shortened in the middle, past 180 and where the
                            // window is too narrow for the whole row, before
                            // the panel would leave the window.
                            width: Math.max(40, Math.min(implicitWidth, 180,
                                                         area.width - 2 * constants.nearSpacing
                                                         - 2 * constants.midSpacing - line.othersWidth))
                            elide: Text.ElideMiddle
                        }
                        StdComboBox {
                            id: domainBox
                            objectName: "domain_combo_box"
                            // As wide as its longest domain, between 60 and 130: short
                            // names leave their room to the broker's address. A list
                            // longer than anyone reads is not measured.
                            implicitContentWidthPolicy: count <= 100 ? T.ComboBox.WidestText
                                                                     : T.ComboBox.ContentItemImplicitWidth
                            implicitWidth: count <= 100
                                           ? Math.max(60, Math.min(130, Math.ceil(implicitContentWidth)
                                                                        + leftPadding + rightPadding))
                                           : 130
                            textRole: "display"
                            Accessible.name: qsTr("Domain")
                            anchors.verticalCenter: parent.verticalCenter
                            enabled: !domainLoginInteraction.readOnlyUsername
                            onCurrentIndexChanged: domainLoginInteraction.currentDomainIndex = currentIndex
                            // Keys, not KeyNavigation: KeyNavigation.tab here would
                            // also make the user name's back-tab lead here, not to BACK.
                            Keys.onTabPressed: userInput.forceActiveFocus(Qt.TabFocusReason)
                            Keys.onBacktabPressed: backButton.forceActiveFocus(Qt.BacktabFocusReason)
                        }
                        NettoTextInput {
                            id: userInput
                            objectName: "userNameInput"
                            width: 160
                            anchors.verticalCenter: parent.verticalCenter
                            hintText: qsTr("Username")
                            text: domainLoginInteraction.userName
                            enabled: !domainLoginInteraction.readOnlyUsername
                            readOnly: page.busy
                            onTextChanged: {
                                domainLoginInteraction.userName = text
                                page.clearError()
                            }
                            onAccepted: page.goOn()
                            KeyNavigation.tab: passwordInput
                            KeyNavigation.backtab: backButton
                        }
                        NettoTextInput {
                            id: passwordInput
                            objectName: "passwordInput"
                            width: 140
                            anchors.verticalCenter: parent.verticalCenter
                            hintText: qsTr("Password")
                            echoMode: TextInput.Password
                            // As long as the widget dialog's password field takes.
                            maximumLength: 32765
                            text: domainLoginInteraction.passWord
                            readOnly: page.busy
                            onTextChanged: {
                                domainLoginInteraction.passWord = text
                                page.clearError()
                            }
                            onAccepted: page.goOn()
                            KeyNavigation.tab: nextButton
                            KeyNavigation.backtab: userInput
                        }
                        NettoButton {
                            id: nextButton
                            objectName: "nextButton"
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("LOGIN")
                            enabled: page.canGoOn && !page.busy
                            onClicked: page.goOn()
                            KeyNavigation.tab: backButton
                            KeyNavigation.backtab: passwordInput
                        }
                        // Keeps its place in the row while hidden: the panel is as wide
                        // when a check starts as before it, so nothing moves.
                        ActivityIndicator {
                            id: indicator
                            objectName: "activityIndicator"
                            anchors.verticalCenter: parent.verticalCenter
                            opacity: page.busy ? 1 : 0
                            spinning: page.busy
                        }
                    }
                    Bubble {
                        id: errorBubble
                        objectName: "errorBubble"
                        text: errorInteraction.message
                        visible: errorInteraction.errorVisible
                        targetX: line.x + nextButton.x + nextButton.width / 2
                        targetY: line.y + nextButton.y
                        rightWall: panel.width
                        onCloseButton: page.canGoOn = true
                    }
                    CapsLockBubble {
                        objectName: "capsLockBubble"
                        owner: domainLoginInteraction
                        visible: domainLoginInteraction.capsLockWarningVisible && domainLoginInteraction.capsLockOn
                                 && passwordInput.inputFocus
                        targetX: line.x + passwordInput.x + passwordInput.width / 2
                        targetY: line.y + passwordInput.y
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
                            onClicked: page.goBack()
                            KeyNavigation.tab: userInput
                            KeyNavigation.backtab: nextButton
                        }
                    }
                    SecurityIcon {
                        id: securityIcon
                        objectName: "securityIcon"
                        anchors.right: parent.right
                        level: domainLoginInteraction.securityLevel
                    }
                }
            }
        }
    }
    About { id: aboutPanel; background: page }
}
