import QtQuick

// The broker's disclaimer, formatted as the broker wrote it. The engine
// fetches nothing from the network, so its markup cannot reach out.
Popup {
    title: qsTr("Disclaimer")
    body: disclaimer_text.message
    bodyFormat: Text.AutoText
    nextButtonTitle: qsTr("Accept")
    prevButtonTitle: qsTr("Decline")
    showPrevButton: true
    onNext: disclaimer_text.onNext()
    onPrev: disclaimer_text.onPrev()
}
