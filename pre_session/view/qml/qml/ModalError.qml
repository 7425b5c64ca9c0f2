import QtQuick

// The severe error: shown above every page until the user closes it.
Popup {
    title: qsTr("ERROR")
    titleColor: "red"
    body: badError.message
    nextButtonTitle: qsTr("Close")
    showPrevButton: false
    onNext: badError.onNext()
}
