import QtQuick

// The broker's disclaimer, formatted as the broker wrote it. Its markup is
// rebuilt without pictures or anything else that names a resource, and the
// engine fetches nothing from the network.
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
