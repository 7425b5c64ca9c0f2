import QtQuick

// Where to connect: the broker or host address, the name the connection is
// saved under, and whether the address is a host reached directly.
Background {
    id: page
    tc: constants
    more_menu: more.menu
    signal next
    signal save
    signal previous

    property bool loaded: false
    property bool sent: false
    readonly property string address: trimmed(addressInput.text)
    readonly property string name: trimmed(nameInput.text)
    readonly property bool nameTaken: name.length > 0 && nameExists(name)
    readonly property bool busy: statusInteraction.statusVisible
    // The one rule for going on: CONNECT, Return and keypad Enter all follow
    // it; Return and Enter on a taken name show why they do not go on.
    readonly property bool canGoOn: !sent && !busy && address.length > 0
                                    && (!brokerUrlInteraction.isEditing
                                        || ((name.length > 0 || brokerUrlInteraction.isDirectConnection) && !nameTaken))

    function trimmed(text) {
        return text.replace(/^\s+|\s+$/g, "")
    }
    // The edited connection's own entry does not count.
    function nameExists(candidate) {
        for (var i = 0; i < connectionsList.length; ++i)
            if (connectionsList[i].id === candidate)
                return brokerUrlInteraction.isEditing ? i !== brokerUrlInteraction.origIndex : true
        return false
    }
    function savedAddressOfEdited() {
        var index = brokerUrlInteraction.origIndex
        if (index < 0 || index >= connectionsList.length)
            return ""
        return trimmed(connectionsList[index].serverUrl)
    }
    // A name of another entry is told, not silently refused, before the
    // rest of the rule (an emptied name of an edited entry) holds back.
    function goOn() {
        if (sent || busy || address.length === 0)
            return
        if (nameExists(name)) {
            nameBubble.visible = true
            return
        }
        if (!canGoOn)
            return
        addressInput.selectNone()
        page.sent = true
        page.next()
    }

    Component.onCompleted: {
        if (brokerUrlInteraction.restrictedToDirectConnect)
            brokerUrlInteraction.isDirectConnection = true
        addressInput.forceActiveFocus()
        addressInput.selectAll()
        page.loaded = true
    }
    Keys.onEnterPressed: goOn()
    // While the address is checked, Escape stops the check.
    Keys.onEscapePressed: if (busy) statusInteraction.cancel()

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
                    text: qsTr("Welcome to %1").arg("Halvane Vorix<sup>®</sup> Client")
                    textFormat: Text.RichText
                    font.family: constants.labelFontFamily
                    font.pixelSize: constants.h3Size
                    font.weight: Font.DemiBold
                    color: constants.labelColor
                }
                Rectangle {
                    id: panel
                    objectName: "panel"
                    width: 710
                    height: fields.height + 2 * constants.midSpacing
                    color: "#7fffffff"
                    radius: 3

                    Grid {
                        id: fields
                        x: constants.midSpacing
                        y: constants.midSpacing
                        columns: 2
                        rowSpacing: constants.nearSpacing
                        columnSpacing: constants.nearSpacing
                        verticalItemAlignment: Grid.AlignVCenter

                        NettoText {
                            id: addressLabel
                            text: qsTr("Host Address:")
                            font.weight: Font.DemiBold
                        }
                        NettoTextInput {
                            id: addressInput
                            objectName: "addressInput"
                            width: 460
                            text: brokerUrlInteraction.brokerUrl
                            hintText: qsTr("e.g. ") + "broker.example.com"
                            accessibleName: addressLabel.Accessible.name
                            readOnly: page.busy
                            onTextChanged: {
                                brokerUrlInteraction.brokerUrl = text
                                if (page.loaded && text.length > 0)
                                    errorInteraction.errorVisible = false
                            }
                            onAccepted: page.goOn()
                            KeyNavigation.tab: nameInput
                            KeyNavigation.backtab: backButton.visible ? backButton : saveButton
                        }
                        NettoText {
                            id: nameLabel
                            text: qsTr("<font color=#006400><b><sup>*</sup></font></b>Connection Name:")
                            textFormat: Text.RichText
                            font.weight: Font.DemiBold
                        }
                        NettoTextInput {
                            id: nameInput
                            objectName: "nameInput"
                            width: 460
                            // Saved names stay short enough for a cell of the grid.
                            maximumLength: 50
                            text: brokerUrlInteraction.connectionName
                            accessibleName: nameLabel.Accessible.name
                            hintText: brokerUrlInteraction.hasMaxSavedConnections
                                      ? qsTr("Reached maximum saved Connections") : qsTr("e.g. My Work Windows 7 Machine")
                            readOnly: page.busy || brokerUrlInteraction.hasMaxSavedConnections
                            textColor: page.nameTaken ? "red" : constants.labelColor
                            onTextChanged: {
                                brokerUrlInteraction.connectionName = text
                                nameBubble.visible = false
                            }
                            onAccepted: {
                                if (page.address.length === 0)
                                    addressInput.forceActiveFocus()
                                else
                                    page.goOn()
                            }
                            // The check boxes are on the way: a keyboard user
                            // (and a screen reader's) reaches them too.
                            KeyNavigation.tab: directCheckBox
                            KeyNavigation.backtab: addressInput
                        }
                        Item { width: 1; height: 1 }
                        NettoText {
                            text: qsTr("<font color=#006400><b><sup>*</sup></b></font>optional: a name to identify your profile")
                            textFormat: Text.RichText
                            font.italic: true
                            font.pixelSize: constants.h5Size
                        }
                        Item { width: 1; height: 1 }
                        CheckBox {
                            id: directCheckBox
                            objectName: "directCheckBox"
                            text: qsTr("Connect to Vorix Remote Workstation card")
                            isChecked: brokerUrlInteraction.restrictedToDirectConnect || brokerUrlInteraction.isDirectConnection
                            enabled: !page.sent && !page.busy && !brokerUrlInteraction.restrictedToDirectConnect
                                     && !brokerUrlInteraction.isEditing
                            visible: !brokerUrlInteraction.restrictedToDirectConnect
                            onIsCheckedChanged: {
                                brokerUrlInteraction.isDirectConnection = isChecked
                                if (page.loaded)
                                    errorInteraction.errorVisible = false
                            }
                            KeyNavigation.tab: cardCheckBox
                            KeyNavigation.backtab: nameInput
                        }
                        Item { width: 1; height: 1 }
                        // Chosen before the address goes out: a broker that
                        // insists on a card refuses even the first handshake
                        // without one.
                        CheckBox {
                            id: cardCheckBox
                            objectName: "smartcardCheckBox"
                            text: qsTr("Sign in with a smart card")
                            isChecked: brokerUrlInteraction.useSmartcard
                            enabled: !page.sent && !page.busy
                            onIsCheckedChanged: brokerUrlInteraction.useSmartcard = isChecked
                            KeyNavigation.tab: connectButton
                            KeyNavigation.backtab: directCheckBox
                        }
                        Item { width: 1; height: 1 }
                        Row {
                            id: buttons
                            spacing: constants.nearSpacing
                            // As tall as its buttons: a status text that wraps
                            // onto a second line when a check starts spills a
                            // little into the margins instead of making the
                            // panel taller, so nothing moves.
                            height: connectButton.height
                            // Where the item goes, from its shown siblings' widths
                            // rather than its own place (which the row sets from
                            // that item's width).
                            function widthBefore(item) {
                                var before = 0
                                for (var i = 0; i < children.length && children[i] !== item; ++i)
                                    if (children[i].visible)
                                        before += children[i].width + spacing
                                return before
                            }
                            NettoButton {
                                id: connectButton
                                objectName: "connectButton"
                                text: brokerUrlInteraction.isDirectConnection ? qsTr("CONNECT") : qsTr("NEXT")
                                enabled: page.canGoOn
                                onClicked: {
                                    errorInteraction.errorVisible = false
                                    page.goOn()
                                }
                                KeyNavigation.tab: saveButton
                                KeyNavigation.backtab: cardCheckBox
                            }
                            NettoButton {
                                id: saveButton
                                objectName: "saveButton"
                                text: qsTr("SAVE")
                                enabled: !page.sent && !page.busy && page.address.length > 0 && page.name.length > 0
                                         && !page.nameTaken
                                         && (brokerUrlInteraction.isDirectConnection
                                             || (brokerUrlInteraction.isEditing && page.address === page.savedAddressOfEdited()))
                                onClicked: {
                                    errorInteraction.errorVisible = false
                                    addressInput.selectNone()
                                    page.sent = true
                                    page.save()
                                }
                                KeyNavigation.tab: backButton.visible ? backButton : addressInput
                                KeyNavigation.backtab: connectButton
                            }
                            // Stops the check of a silent address, as Escape does.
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
                                visible: brokerUrlInteraction.isBackEnabled
                                enabled: !page.busy
                                onClicked: {
                                    errorInteraction.errorVisible = false
                                    page.previous()
                                }
                                KeyNavigation.tab: addressInput
                                KeyNavigation.backtab: saveButton
                            }
                            ActivityIndicator {
                                objectName: "activityIndicator"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: page.busy
                                spinning: true
                            }
                            // Wraps inside the panel: a longer (translated) text
                            // must not run out of the box.
                            NettoText {
                                objectName: "statusText"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: page.busy
                                text: statusInteraction.statusText
                                wrapMode: Text.Wrap
                                // The rest of the panel's inner width; the buttons'
                                // column starts after the labels' one.
                                width: Math.max(0, panel.width - 2 * constants.midSpacing
                                                   - Math.max(addressLabel.width, nameLabel.width)
                                                   - fields.columnSpacing - buttons.widthBefore(this))
                            }
                        }
                    }
                    Bubble {
                        id: errorBubble
                        objectName: "errorBubble"
                        text: errorInteraction.message
                        visible: errorInteraction.errorVisible
                        targetX: fields.x + addressInput.x + addressInput.width / 2
                        targetY: fields.y + addressInput.y
                        rightWall: panel.width
                    }
                    Bubble {
                        id: nameBubble
                        objectName: "nameBubble"
                        visible: false
                        closesError: false
                        text: qsTr("Name already exists")
                        targetX: fields.x + nameInput.x + nameInput.width / 2
                        targetY: fields.y + nameInput.y
                        rightWall: panel.width
                        onCloseButton: {
                            nameBubble.visible = false
                            nameInput.forceActiveFocus()
                        }
                    }
                }
                MoreMenu {
                    id: more
                    objectName: "more"
                    about: aboutPanel
                }
            }
        }
    }
    About { id: aboutPanel; background: page }
}
