import QtQuick

// A modal panel over its parent: title, a body that scrolls when tall, and
// one or two buttons. While shown it keeps the keyboard: Tab and Shift+Tab go
// round its own buttons only, Page Up, Page Down, Home and End scroll the
// body, Return answers with the focused button or else the default one,
// Escape with the previous button when shown.
FocusScope {
    id: popup
    property string title
    property color titleColor: "black"
    property string body
    property int bodyFormat: Text.PlainText
    property string nextButtonTitle
    property string prevButtonTitle
    property bool showPrevButton: false
    // Return's answer when no button has the focus: the next button, unless
    // the previous one is the safe choice (a confirmation of a deletion).
    property bool prevIsDefault: false
    signal next
    signal prev

    anchors.fill: parent
    // Only a shown popup takes the keys; a hidden one leaves them to its page.
    focus: visible
    // Each showing starts on its default answer, which holds the focus (a
    // screen reader is told where it is; Return gives that answer), not on
    // the button an earlier showing left it on. Its body is read from the
    // top, not from where an earlier one was left.
    onVisibleChanged: {
        if (visible) {
            scroller.contentY = 0
            popup.focusDefault()
        }
    }
    onActiveFocusChanged: if (activeFocus && visible && !nextButton.activeFocus && !prevButton.activeFocus)
                              popup.focusDefault()

    HalvConstants { id: tc }
    Rectangle {
        id: dim
        anchors.fill: parent
        color: "#66111111"
        opacity: popup.visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 500 } }
    }
    MouseArea { anchors.fill: parent; hoverEnabled: true; onWheel: (wheel) => { wheel.accepted = true } }
    BorderImage {
        source: "Popup/shadow.png"
        border { left: 10; right: 10; top: 10; bottom: 10 }
        x: box.x - 5
        y: box.y
        width: box.width + 10
        height: box.height + 10
    }
    Rectangle {
        id: box
        objectName: "popupBox"
        color: "#fff3f3f3"
        radius: 4
        anchors.centerIn: parent
        Accessible.role: Accessible.Dialog
        Accessible.name: popup.title
        width: Math.max(scroller.width, titleText.implicitWidth, buttons.width) + 40
        height: titleText.height + scroller.height + buttons.height + 2 * tc.nearSpacing + 40
        Text {
            id: titleText
            objectName: "popupTitle"
            x: 20
            y: 20
            text: popup.title
            color: popup.titleColor
            font.family: tc.labelFontFamily
            font.pixelSize: tc.h3Size
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        // The body's width: its widest line, wrapped at the widest the body
        // may be. Unwrapped, a long text would be laid out as one line, which
        // costs far more than its length for some texts.
        Text {
            id: measure
            visible: false
            width: popup.width / 2
            wrapMode: Text.Wrap
            text: popup.body
            textFormat: popup.bodyFormat
            font: bodyText.font
        }
        Flickable {
            id: scroller
            objectName: "popupScroller"
            x: 20
            y: titleText.y + titleText.height + tc.nearSpacing
            // A body that scrolls leaves room for its scroll bar beside it,
            // so no character sits under the bar.
            width: bodyText.width + (bodyBar.needed ? bodyBar.width + 6 : 0)
            height: Math.min(bodyText.height, popup.height / 2)
            contentHeight: bodyText.height
            clip: true
            Text {
                id: bodyText
                objectName: "popupBody"
                width: Math.min(Math.ceil(measure.contentWidth) + 1, popup.width / 2)
                text: popup.body
                textFormat: popup.bodyFormat
                wrapMode: Text.Wrap
                font.family: tc.labelFontFamily
                font.pixelSize: tc.labelFontSize
                color: tc.labelColor
                // Read as the words shown: rich text without its markup.
                Accessible.role: Accessible.StaticText
                Accessible.name: popup.bodyFormat === Text.PlainText ? text : popup.wordsOf(text)
            }
        }
        ScrollBar {
            id: bodyBar
            objectName: "popupScrollBar"
            target: scroller
            color: "#77b3b3b3"
            sliderColor: "#77343434"
            anchors.margins: 0
        }
        Item {
            id: buttons
            y: scroller.y + scroller.height + tc.nearSpacing
            width: popup.showPrevButton ? 2 * Math.max(nextButton.width, prevButton.width) + 20 : nextButton.width
            height: nextButton.height
            anchors.horizontalCenter: parent.horizontalCenter
            NettoButton {
                id: nextButton
                objectName: "popupNext"
                text: popup.nextButtonTitle
                x: popup.showPrevButton ? buttons.width / 2 - 10 - width : 0
                isDefault: !popup.prevIsDefaultAnswer() && !prevButton.activeFocus
                onClicked: popup.next()
                // A focused button would pass Tab on to the page behind.
                KeyNavigation.tab: popup.showPrevButton ? prevButton : nextButton
                KeyNavigation.backtab: popup.showPrevButton ? prevButton : nextButton
            }
            NettoButton {
                id: prevButton
                objectName: "popupPrev"
                text: popup.prevButtonTitle
                visible: popup.showPrevButton
                x: buttons.width / 2 + 10
                isDefault: popup.prevIsDefaultAnswer() && !nextButton.activeFocus
                onClicked: popup.prev()
                KeyNavigation.tab: nextButton
                KeyNavigation.backtab: nextButton
            }
        }
    }
    // The words of a rich body: its markup (rebuilt by the view, so every
    // tag is closed) dropped and the common entities read as characters,
    // in one pass each.
    function wordsOf(markup) {
        var entities = { "&lt;": "<", "&gt;": ">", "&quot;": "\"", "&#39;": "'", "&nbsp;": " ", "&amp;": "&" }
        return markup.replace(/<br\s*\/?>|<\/p>/gi, "\n").replace(/<[^>]*>/g, "")
                     .replace(/&(lt|gt|quot|#39|nbsp|amp);/g, (found) => entities[found])
    }
    function buttonsInOrder() {
        return popup.showPrevButton ? [nextButton, prevButton] : [nextButton]
    }
    function moveFocus(step) {
        var order = buttonsInOrder()
        var at = order.indexOf(nextButton.activeFocus ? nextButton : (prevButton.activeFocus ? prevButton : null))
        var to = at < 0 ? (step > 0 ? 0 : order.length - 1) : (at + step + order.length) % order.length
        order[to].forceActiveFocus(step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    function focusDefault() {
        (prevIsDefaultAnswer() ? prevButton : nextButton).forceActiveFocus()
    }
    function prevIsDefaultAnswer() {
        return popup.showPrevButton && popup.prevIsDefault
    }
    function answerDefault() {
        if (prevIsDefaultAnswer())
            popup.prev()
        else
            popup.next()
    }
    Keys.onTabPressed: (event) => { event.accepted = true; moveFocus(1) }
    Keys.onBacktabPressed: (event) => { event.accepted = true; moveFocus(-1) }
    Keys.onReturnPressed: (event) => { event.accepted = true; answerDefault() }
    Keys.onEnterPressed: (event) => { event.accepted = true; answerDefault() }
    // The body scrolls by the keyboard as by the wheel: a line or a page at
    // a time, or to either end. Keys the page behind would take are not
    // passed on.
    FontMetrics { id: bodyLine; font: bodyText.font }
    function scrollBodyTo(y) {
        scroller.contentY = Math.max(0, Math.min(y, scroller.contentHeight - scroller.height))
    }
    Keys.onPressed: (event) => {
        event.accepted = true
        if (event.key === Qt.Key_PageDown)
            scrollBodyTo(scroller.contentY + scroller.height)
        else if (event.key === Qt.Key_PageUp)
            scrollBodyTo(scroller.contentY - scroller.height)
        else if (event.key === Qt.Key_Down)
            scrollBodyTo(scroller.contentY + bodyLine.lineSpacing)
        else if (event.key === Qt.Key_Up)
            scrollBodyTo(scroller.contentY - bodyLine.lineSpacing)
        else if (event.key === Qt.Key_Home)
            scrollBodyTo(0)
        else if (event.key === Qt.Key_End)
            scrollBodyTo(scroller.contentHeight - scroller.height)
    }
    Keys.onEscapePressed: (event) => {
        event.accepted = true
        if (popup.showPrevButton)
            popup.prev()
        else
            popup.next()
    }
}
