// The sign-in controller's own texts that the widget dialogs show: the status
// window's lines and the error messages, and the broker clients' own
// sentences, which the controller shows as their messages. The controller
// looks them up in the "QWidget" context when it shows them; listing them
// here puts them into the catalogue.
#include <QtGlobal>

namespace
{
// QT_TRANSLATE_NOOP leaves each literal unchanged and only marks it for Qt's extraction tool, so
// nothing is translated here. A lookup matches context and source text exactly: spelling, case,
// punctuation and the blank at the end of "Could not connect to desktop " all count. Change a
// sentence here and where it is raised together, or it appears untranslated. Texts with %1 must be
// looked up with the marker still in place and filled in afterwards, since a text already holding
// the number matches no entry. Adjacent literals join into one key. No code reads the array, hence
// maybe_unused.
[[maybe_unused]] const char* const kControllerTexts[] = {
    // Status window.
    QT_TRANSLATE_NOOP("QWidget", "Authenticating"),
    QT_TRANSLATE_NOOP("QWidget", "Checking Authentication"),
    QT_TRANSLATE_NOOP("QWidget", "Connecting"),
    QT_TRANSLATE_NOOP("QWidget", "Connecting to remote desktop"),
    QT_TRANSLATE_NOOP("QWidget", "Connecting to workstation"),
    QT_TRANSLATE_NOOP("QWidget", "Determining endpoint type"),
    QT_TRANSLATE_NOOP("QWidget", "Disconnecting"),
    QT_TRANSLATE_NOOP("QWidget", "Logging out"),
    QT_TRANSLATE_NOOP("QWidget", "Notifying next token ready"),
    QT_TRANSLATE_NOOP("QWidget", "Querying broker for available desktops"),
    QT_TRANSLATE_NOOP("QWidget", "Initializing smartcard."),
    // Errors and dialog lines.
    QT_TRANSLATE_NOOP("QWidget", "No desktops on this broker."),
    QT_TRANSLATE_NOOP("QWidget", "Could not connect to desktop "),
    QT_TRANSLATE_NOOP("QWidget", "Bad hostname, URI, or address"),
    QT_TRANSLATE_NOOP("QWidget", "Could not resolve Hardhost name"),
    QT_TRANSLATE_NOOP("QWidget", "Update password for "),
    QT_TRANSLATE_NOOP("QWidget", "Failed to communicate with the Connection Manager."),
    QT_TRANSLATE_NOOP("QWidget", "More information"),
    QT_TRANSLATE_NOOP("QWidget",
                      "Unable to establish a connection to the host card. Please enter a new name or IP address."),
    QT_TRANSLATE_NOOP("QWidget", "Unable to find Vorix connection broker. Please enter a new name or IP address."),
    QT_TRANSLATE_NOOP("QWidget", "Unable to find Zembra connection broker. Please enter a new name or IP address."),
    QT_TRANSLATE_NOOP("QWidget", "Unable to connect to %1. Please enter a new name or IP address."),
    QT_TRANSLATE_NOOP("QWidget", "Invalid connection broker address: %1. Please enter a new name or IP address."),
    QT_TRANSLATE_NOOP("QWidget", "The address is longer than %1 characters. Please enter a new name or IP address."),
    QT_TRANSLATE_NOOP("QWidget", "User cancelled."),
    QT_TRANSLATE_NOOP("QWidget", "The broker asked for a sign-in step that this client does not support."),
    QT_TRANSLATE_NOOP("QWidget", "This step cannot be shown in the current view."),
    QT_TRANSLATE_NOOP("QWidget",
                      "The certificate of the broker could not be remembered: the file of accepted certificates cannot be written."),
    QT_TRANSLATE_NOOP("QWidget", "The connection could not be saved: the file of saved connections cannot be written."),
    QT_TRANSLATE_NOOP("QWidget", "Workstation"),
    QT_TRANSLATE_NOOP("QWidget", "INIT_FAILED_NO_SMARTCARD_SUPPORT"),
    QT_TRANSLATE_NOOP("QWidget", "Incorrect PIN - one attempt remaining before smartcard will lock."),
    // Smart-card sign-in.
    QT_TRANSLATE_NOOP("QWidget", "Checking the PIN"),
    QT_TRANSLATE_NOOP("QWidget", "Enter your PIN on the card reader."),
    QT_TRANSLATE_NOOP("QWidget", "Reading the certificates on the smart card"),
    QT_TRANSLATE_NOOP("QWidget", "The PIN was not accepted. Please try again."),
    QT_TRANSLATE_NOOP("QWidget", "The card reports that few PIN attempts are left."),
    QT_TRANSLATE_NOOP("QWidget", "The smart-card software could not be loaded."),
    QT_TRANSLATE_NOOP("QWidget", "No smart-card reader was found. Connect a reader and try again."),
    QT_TRANSLATE_NOOP("QWidget", "No smart card was found. Insert your card and try again."),
    QT_TRANSLATE_NOOP("QWidget", "The smart card is locked. Ask your administrator to unlock it."),
    QT_TRANSLATE_NOOP("QWidget", "The smart card was removed. Insert it and sign in again."),
    QT_TRANSLATE_NOOP("QWidget", "The session ended because the smart card was removed."),
    QT_TRANSLATE_NOOP("QWidget", "The smart card could not check the PIN."),
    QT_TRANSLATE_NOOP("QWidget",
                      "The PIN of your smart card has expired. Set a new PIN with your card's software, then sign in again."),
    QT_TRANSLATE_NOOP("QWidget", "The smart card holds no certificate that this broker accepts."),
    QT_TRANSLATE_NOOP("QWidget",
                      "The certificate \"%1\" on the smart card has a key this client cannot sign in with (%2). "
                      "A card needs an RSA key of 2048 bits or more, or an EC key on the curve P-256 or P-384."),
    QT_TRANSLATE_NOOP("QWidget",
                      "The broker asks for the certificate of the smart card, but the broker's own certificate is not trusted, "
                      "so the card's certificate was not sent to it. Ask your administrator to have the broker's certificate "
                      "trusted on this computer."),
    QT_TRANSLATE_NOOP("QWidget", "The certificate of the smart card cannot be used with this broker."),
    QT_TRANSLATE_NOOP("QWidget", "The certificate of the smart card was not sent: the certificate of the broker is not trusted."),
    QT_TRANSLATE_NOOP("QWidget", "The broker did not accept the certificate of the smart card."),
    QT_TRANSLATE_NOOP("QWidget", "The smart card could not sign the sign-in. Take the card out, put it back and try again."),
    QT_TRANSLATE_NOOP("QWidget",
                      "The broker asks for a smart-card sign-in. Insert your smart card and go on: the sign-in with a smart card is chosen."),
    // The broker clients' sentences: the Kelm broker's steps and defaults,
    // and what the transport says of a request or reply it refused.
    QT_TRANSLATE_NOOP("QWidget", "Your password must be changed before logging on."),
    QT_TRANSLATE_NOOP("QWidget", "No disclaimer text available."),
    QT_TRANSLATE_NOOP("QWidget", "An error occured while authenticating."),
    QT_TRANSLATE_NOOP("QWidget", "An error occured. Please try again later."),
    QT_TRANSLATE_NOOP("QWidget", "Unable to retreive available desktops."),
    QT_TRANSLATE_NOOP("QWidget", "Unable to connect to desktop."),
    QT_TRANSLATE_NOOP("QWidget", "The connection broker did not answer in time."),
    QT_TRANSLATE_NOOP("QWidget", "A timeout has occured."),
    QT_TRANSLATE_NOOP("QWidget",
                      "The broker did not answer: the connection ended before any reply. The request was not sent again, "
                      "as the broker may already have acted on it."),
    QT_TRANSLATE_NOOP("QWidget", "The request holds a control character that cannot be sent to the connection server."),
    QT_TRANSLATE_NOOP("QWidget", "The request nests its elements too deeply."),
    QT_TRANSLATE_NOOP("QWidget", "The reply nests its elements too deeply."),
    QT_TRANSLATE_NOOP("QWidget", "The reply header is too large."),
    QT_TRANSLATE_NOOP("QWidget", "The reply body is too large."),
    QT_TRANSLATE_NOOP("QWidget", "The reply has an invalid chunk size."),
};
}  // namespace
