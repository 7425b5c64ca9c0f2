import QtQuick

// Which of the card's certificates signs in: one row a certificate with its
// holder, subject, issuer and end of validity; the first is chosen at the start. A
// click chooses a row, a double click or NEXT signs in with it, the arrow
// keys move the choice. The card's texts are plain text.
Background {
    id: page
    tc: constants
    more_menu: more.menu
    signal next
    signal previous

    readonly property bool busy: statusInteraction.statusVisible
    // The table takes the window's width, up to what a line is read in. The
    // holder stands whole (a name past most of the table is cut, not the
    // table); subject and issuer share what holder and "Valid until" leave.
    readonly property real tableWidth: Math.max(675, Math.min(1400, area.width - 2 * (constants.midSpacing
                                                                                  + constants.largeSpacing)))
    readonly property real holderWidth: smartcardCertSelectInteraction.cardChoice ? 0 : Math.min(Math.ceil(widestHolder) + 2 * cellPadding + 2,
                                                 Math.floor((tableWidth - validWidth) * 0.7))
    readonly property real subjectWidth: Math.floor((tableWidth - validWidth - holderWidth) * 0.5)
    readonly property real issuerWidth: tableWidth - validWidth - holderWidth - subjectWidth
    readonly property int cellPadding: 6
    readonly property real widestHolder: {
        var widest = headerMetrics.advanceWidth(qsTr("Holder"))
        var rows = smartcardCertSelectInteraction.certificates
        for (var i = 0; i < rows.length; ++i)
            widest = Math.max(widest, holderMetrics.advanceWidth(holderText(rows[i])))
        return widest
    }
    // "YYYY-MM-DD HH:MM UTC" whole.
    readonly property int validWidth: 185
    readonly property var chosen: smartcardCertSelectInteraction.selectedIndex >= 0
                                  ? smartcardCertSelectInteraction.certificates[smartcardCertSelectInteraction.selectedIndex]
                                  : null
    readonly property int rowHeight: 30

    // Whom a row names, with its fingerprint where rows would read alike.
    function holderText(row) {
        var name = row.holder.length > 0 ? row.holder : row.subject
        return row.fingerprint.length > 0 ? name + " (SHA-256 " + row.fingerprint + ")" : name
    }
    function goOn() {
        if (page.busy || smartcardCertSelectInteraction.selectedIndex < 0)
            return
        errorInteraction.errorVisible = false
        page.next()
    }
    function goBack() {
        errorInteraction.errorVisible = false
        page.previous()
    }
    function choose(index) {
        if (index < 0 || index >= list.count)
            return
        smartcardCertSelectInteraction.selectedIndex = index
        list.positionViewAtIndex(index, ListView.Contain)
    }

    Component.onCompleted: list.forceActiveFocus()
    Keys.onEnterPressed: goOn()
    Keys.onReturnPressed: goOn()
    Keys.onUpPressed: choose(smartcardCertSelectInteraction.selectedIndex - 1)
    Keys.onDownPressed: choose(smartcardCertSelectInteraction.selectedIndex + 1)
    Keys.onEscapePressed: {
        if (page.busy)
            statusInteraction.cancel()
        else
            page.goBack()
    }

    HalvConstants { id: constants }
    FontMetrics {
        id: holderMetrics
        font.family: constants.labelFontFamily
        font.pixelSize: constants.labelFontSize
    }
    FontMetrics {
        id: headerMetrics
        font.family: constants.labelFontFamily
        font.pixelSize: constants.labelFontSize
        font.weight: Font.DemiBold
    }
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
                    width: inner.width + 2 * constants.midSpacing
                    height: inner.height + 2 * constants.nearSpacing
                    color: "#7fffffff"
                    radius: 3
                    Column {
                        id: inner
                        x: constants.midSpacing
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: constants.nearSpacing / 2
                        NettoText {
                            id: prompt
                            objectName: "promptText"
                            text: smartcardCertSelectInteraction.cardChoice ? qsTr("Choose the smart card to sign in with:")
                                                                            : qsTr("Choose the certificate to sign in with:")
                            font.weight: Font.Normal
                            wrapMode: Text.Wrap
                            width: table.width
                        }
                        NettoText {
                            objectName: "cardLabel"
                            visible: smartcardCertSelectInteraction.cardLabel.length > 0
                            text: qsTr("Smart card: %1").arg(smartcardCertSelectInteraction.cardLabel)
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                            width: table.width
                        }
                        Column {
                            id: table
                            width: page.tableWidth
                            Row {
                                objectName: "headerRow"
                                height: page.rowHeight
                                NettoText {
                                    objectName: "holderHeader"
                                    visible: !smartcardCertSelectInteraction.cardChoice
                                    width: page.holderWidth
                                    anchors.verticalCenter: parent.verticalCenter
                                    leftPadding: page.cellPadding
                                    text: qsTr("Holder")
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                }
                                NettoText {
                                    objectName: "subjectHeader"
                                    width: page.subjectWidth
                                    anchors.verticalCenter: parent.verticalCenter
                                    leftPadding: 6
                                    text: smartcardCertSelectInteraction.cardChoice ? qsTr("Card") : qsTr("Subject")
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                }
                                NettoText {
                                    objectName: "issuerHeader"
                                    width: page.issuerWidth
                                    anchors.verticalCenter: parent.verticalCenter
                                    leftPadding: 6
                                    text: smartcardCertSelectInteraction.cardChoice ? qsTr("Reader") : qsTr("Issuer")
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                }
                                NettoText {
                                    objectName: "validUntilHeader"
                                    width: page.validWidth
                                    anchors.verticalCenter: parent.verticalCenter
                                    leftPadding: 6
                                    text: smartcardCertSelectInteraction.cardChoice ? "" : qsTr("Valid until")
                                    font.weight: Font.DemiBold
                                    elide: Text.ElideRight
                                }
                            }
                            ListView {
                                id: list
                                objectName: "certificateList"
                                width: table.width
                                // Five rows at most; more scroll.
                                height: Math.min(Math.max(count, 1), 5) * page.rowHeight
                                clip: true
                                focus: true
                                // The page moves the choice, not the list's own keys.
                                keyNavigationEnabled: false
                                boundsBehavior: Flickable.StopAtBounds
                                model: smartcardCertSelectInteraction.certificates
                                currentIndex: smartcardCertSelectInteraction.selectedIndex
                                Accessible.role: Accessible.List
                                Accessible.name: prompt.text
                                Accessible.focusable: true
                                delegate: Rectangle {
                                    id: row
                                    objectName: "certificate_" + index
                                    readonly property bool chosen: index === smartcardCertSelectInteraction.selectedIndex
                                    width: list.width
                                    height: page.rowHeight
                                    color: chosen ? constants.selectionColor : (index % 2 ? "#40ffffff" : "#20ffffff")
                                    Accessible.role: Accessible.ListItem
                                    Accessible.name: page.holderText(modelData)
                                    Accessible.description: modelData.subject + ", " + modelData.issuer + ", "
                                                            + modelData.validUntil
                                    Accessible.selectable: true
                                    Accessible.selected: row.chosen
                                    Accessible.onPressAction: page.choose(index)
                                    Row {
                                        anchors.verticalCenter: parent.verticalCenter
                                        NettoText {
                                            objectName: "holder"
                                            visible: !smartcardCertSelectInteraction.cardChoice
                                            width: page.holderWidth
                                            leftPadding: page.cellPadding
                                            rightPadding: page.cellPadding
                                            text: page.holderText(modelData)
                                            textFormat: Text.PlainText
                                            elide: Text.ElideMiddle
                                            color: row.chosen ? "white" : constants.labelColor
                                        }
                                        NettoText {
                                            objectName: "subject"
                                            width: page.subjectWidth
                                            leftPadding: 6
                                            rightPadding: 6
                                            text: modelData.subject
                                            textFormat: Text.PlainText
                                            elide: Text.ElideMiddle
                                            color: row.chosen ? "white" : constants.labelColor
                                        }
                                        NettoText {
                                            objectName: "issuer"
                                            width: page.issuerWidth
                                            leftPadding: 6
                                            rightPadding: 6
                                            text: modelData.issuer
                                            textFormat: Text.PlainText
                                            elide: Text.ElideMiddle
                                            color: row.chosen ? "white" : constants.labelColor
                                        }
                                        NettoText {
                                            objectName: "validUntil"
                                            width: page.validWidth
                                            leftPadding: 6
                                            rightPadding: 6
                                            text: modelData.validUntil
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            color: row.chosen ? "white" : constants.labelColor
                                        }
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        onClicked: page.choose(index)
                                        onDoubleClicked: {
                                            page.choose(index)
                                            page.goOn()
                                        }
                                    }
                                }
                                KeyNavigation.tab: nextButton
                                KeyNavigation.backtab: backButton
                            }
                        }
                        // The chosen certificate whole, wrapped: what a row too
                        // narrow for it leaves out is read here.
                        Column {
                            objectName: "chosenDetails"
                            width: table.width
                            visible: page.chosen !== null && !smartcardCertSelectInteraction.cardChoice
                            topPadding: constants.nearSpacing / 2
                            NettoText {
                                objectName: "chosenSubject"
                                width: parent.width
                                text: page.chosen ? qsTr("Subject: %1").arg(page.chosen.subject) : ""
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                font.pixelSize: constants.h5Size
                            }
                            NettoText {
                                objectName: "chosenIssuer"
                                width: parent.width
                                text: page.chosen ? qsTr("Issuer: %1").arg(page.chosen.issuer) : ""
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                font.pixelSize: constants.h5Size
                            }
                        }
                        Row {
                            id: line
                            spacing: constants.nearSpacing
                            topPadding: constants.nearSpacing / 2
                            NettoButton {
                                id: nextButton
                                objectName: "nextButton"
                                text: qsTr("NEXT")
                                enabled: smartcardCertSelectInteraction.selectedIndex >= 0 && !page.busy
                                onClicked: page.goOn()
                                KeyNavigation.tab: backButton
                                KeyNavigation.backtab: list
                            }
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
                        targetX: inner.x + line.x + nextButton.x + nextButton.width / 2
                        targetY: inner.y + line.y + nextButton.y
                        rightWall: panel.width
                        onCloseButton: list.forceActiveFocus()
                    }
                }
                Item {
                    width: panel.width
                    height: backRow.height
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
                            KeyNavigation.tab: list
                            KeyNavigation.backtab: nextButton
                        }
                    }
                }
            }
        }
    }
    About { id: aboutPanel; background: page }
}
