<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>BasicInteractionImpl_Qt</name>
    <message>
        <source>Info</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Alert</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Disclaimer</source>
        <translation>Haftungsausschluss</translation>
    </message>
</context>
<context>
    <name>CertFailInteraction_Qt</name>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source> Co&amp;nnect Insecurely </source>
        <translation> &amp;Unsicher verbinden </translation>
    </message>
    <message>
        <source>Cannot verify your connection to %1. Contact your administrator and ask if this server can be trusted. See below for more detail:</source>
        <translation>Die Verbindung zu %1 kann nicht überprüft werden. Fragen Sie Ihren Administrator, ob diesem Server vertraut werden kann. Einzelheiten finden Sie unten:</translation>
    </message>
    <message>
        <source>Failed to connect to the Connection Server. The server provided an invalid certificate. See below for more detail:</source>
        <translation>Die Verbindung zum Verbindungsserver ist fehlgeschlagen. Der Server hat ein ungültiges Zertifikat vorgelegt. Einzelheiten finden Sie unten:</translation>
    </message>
</context>
<context>
    <name>DefaultAboutContent</name>
    <message>
        <source>Halvane Vorix Client</source>
        <translation>Halvane Vorix Client</translation>
    </message>
    <message>
        <source>Version </source>
        <translation>Version </translation>
    </message>
    <message>
        <source>Copyright (c) Halvane. All rights reserved.</source>
        <translation>Copyright (c) Halvane. Alle Rechte vorbehalten.</translation>
    </message>
</context>
<context>
    <name>HalvaneAboutContent</name>
    <message>
        <source>Halvane Vorix Client</source>
        <translation>Halvane Vorix Client</translation>
    </message>
    <message>
        <source>Version </source>
        <translation>Version </translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Halvane Vorix Client</source>
        <translation>Halvane Vorix Client</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
</context>
<context>
    <name>QWidget</name>
    <message>
        <source>The identity of this server was not verified.</source>
        <translation>Die Identität dieses Servers wurde nicht überprüft.</translation>
    </message>
    <message>
        <source>You have chosen to trust this server, but its identity cannot be verified.</source>
        <translation>Sie haben sich entschieden, diesem Server zu vertrauen, aber seine Identität kann nicht überprüft werden.</translation>
    </message>
    <message>
        <source>The identity of this server has been verified.</source>
        <translation>Die Identität dieses Servers wurde überprüft.</translation>
    </message>
    <message>
        <source>Loading ...</source>
        <translation>Wird geladen ...</translation>
    </message>
    <message>
        <source>Authenticating</source>
        <translation>Anmeldung wird geprüft</translation>
    </message>
    <message>
        <source>Checking Authentication</source>
        <translation>Anmeldeverfahren wird ermittelt</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbindung wird hergestellt</translation>
    </message>
    <message>
        <source>Connecting to remote desktop</source>
        <translation>Verbindung zum entfernten Desktop wird hergestellt</translation>
    </message>
    <message>
        <source>Connecting to workstation</source>
        <translation>Verbindung zur Workstation wird hergestellt</translation>
    </message>
    <message>
        <source>Determining endpoint type</source>
        <translation>Art des Endpunkts wird ermittelt</translation>
    </message>
    <message>
        <source>Disconnecting</source>
        <translation>Verbindung wird getrennt</translation>
    </message>
    <message>
        <source>Logging out</source>
        <translation>Abmeldung</translation>
    </message>
    <message>
        <source>Notifying next token ready</source>
        <translation>Nächster Tokencode wird gemeldet</translation>
    </message>
    <message>
        <source>Querying broker for available desktops</source>
        <translation>Verfügbare Desktops werden abgefragt</translation>
    </message>
    <message>
        <source>No desktops on this broker.</source>
        <translation>Dieser Broker bietet keine Desktops an.</translation>
    </message>
    <message>
        <source>Could not connect to desktop </source>
        <translation>Keine Verbindung zum Desktop möglich: </translation>
    </message>
    <message>
        <source>Bad hostname, URI, or address</source>
        <translation>Ungültiger Hostname, URI oder ungültige Adresse</translation>
    </message>
    <message>
        <source>Could not resolve Hardhost name</source>
        <translation>Der Name des Hosts konnte nicht aufgelöst werden</translation>
    </message>
    <message>
        <source>Update password for </source>
        <translation>Kennwort ändern für </translation>
    </message>
    <message>
        <source>Failed to communicate with the Connection Manager.</source>
        <translation>Die Kommunikation mit dem Verbindungsmanager ist fehlgeschlagen.</translation>
    </message>
    <message>
        <source>More information</source>
        <translation>Weitere Informationen</translation>
    </message>
    <message>
        <source>Unable to establish a connection to the host card. Please enter a new name or IP address.</source>
        <translation>Keine Verbindung zur Hostkarte möglich. Bitte geben Sie einen anderen Namen oder eine andere IP-Adresse ein.</translation>
    </message>
    <message>
        <source>Unable to find Vorix connection broker. Please enter a new name or IP address.</source>
        <translation>Kein Vorix-Verbindungsbroker gefunden. Bitte geben Sie einen anderen Namen oder eine andere IP-Adresse ein.</translation>
    </message>
    <message>
        <source>Unable to find Zembra connection broker. Please enter a new name or IP address.</source>
        <translation>Kein Zembra-Verbindungsbroker gefunden. Bitte geben Sie einen anderen Namen oder eine andere IP-Adresse ein.</translation>
    </message>
    <message>
        <source>Unable to connect to %1. Please enter a new name or IP address.</source>
        <translation>Keine Verbindung zu %1 möglich. Bitte geben Sie einen anderen Namen oder eine andere IP-Adresse ein.</translation>
    </message>
    <message>
        <source>User cancelled.</source>
        <translation>Vom Benutzer abgebrochen.</translation>
    </message>
</context>
<context>
    <name>VMListInteraction_Qt</name>
    <message>
        <source>Co&amp;nnect</source>
        <translation>&amp;Verbinden</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Reset</source>
        <translation>&amp;Zurücksetzen</translation>
    </message>
</context>
<context>
    <name>View_Qml</name>
    <message>
        <source>qml ui</source>
        <translation>QML-Oberfläche</translation>
    </message>
</context>
<context>
    <name>View_Qt</name>
    <message>
        <source>qt ui</source>
        <translation>Qt-Oberfläche</translation>
    </message>
</context>
<context>
    <name>View_Test</name>
    <message>
        <source>testing ui</source>
        <translation>Test-Oberfläche</translation>
    </message>
</context>
<context>
    <name>cert_fail_interaction</name>
    <message>
        <source>Untrusted Connection</source>
        <translation>Nicht vertrauenswürdige Verbindung</translation>
    </message>
    <message>
        <source> &amp;View Certificate... </source>
        <translation> &amp;Zertifikat anzeigen... </translation>
    </message>
</context>
<context>
    <name>cert_view_interaction</name>
    <message>
        <source>View Certificate</source>
        <translation>Zertifikat anzeigen</translation>
    </message>
    <message>
        <source>Issued To</source>
        <translation>Ausgestellt für</translation>
    </message>
    <message>
        <source>Common Name (CN)</source>
        <translation>Allgemeiner Name (CN)</translation>
    </message>
    <message>
        <source>Organization (O)</source>
        <translation>Organisation (O)</translation>
    </message>
    <message>
        <source>Organizational Unit (OU)</source>
        <translation>Organisationseinheit (OU)</translation>
    </message>
    <message>
        <source>Serial Number</source>
        <translation>Seriennummer</translation>
    </message>
    <message>
        <source>Issued By</source>
        <translation>Ausgestellt von</translation>
    </message>
    <message>
        <source>Validity</source>
        <translation>Gültigkeit</translation>
    </message>
    <message>
        <source>Issued On</source>
        <translation>Ausgestellt am</translation>
    </message>
    <message>
        <source>Expires On</source>
        <translation>Gültig bis</translation>
    </message>
    <message>
        <source>Fingerprints</source>
        <translation>Fingerabdrücke</translation>
    </message>
    <message>
        <source>SHA1 Fingerprint</source>
        <translation>SHA1-Fingerabdruck</translation>
    </message>
    <message>
        <source>MD5 Fingerprint</source>
        <translation>MD5-Fingerabdruck</translation>
    </message>
</context>
<context>
    <name>connection_server_interactionClass</name>
    <message>
        <source>Vorix Kelm Client</source>
        <translation>Vorix Kelm Client</translation>
    </message>
    <message>
        <source>Host name or IP address:</source>
        <translation>Hostname oder IP-Adresse:</translation>
    </message>
    <message>
        <source>Direct connect to Vorix host card</source>
        <translation>Direkt mit der Vorix-Hostkarte verbinden</translation>
    </message>
</context>
<context>
    <name>default_about_contentClass</name>
    <message>
        <source>Vorix Client - Error</source>
        <translation>Vorix Client - Fehler</translation>
    </message>
    <message>
        <source>About Content</source>
        <translation>Info-Inhalt</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;https://www.halvane.example/&quot;&gt;Halvane on the web&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;https://www.halvane.example/&quot;&gt;Halvane im Web&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>disclaimer_interactionClass</name>
    <message>
        <source>Vorix Client - Disclaimer</source>
        <translation>Vorix Client - Haftungsausschluss</translation>
    </message>
</context>
<context>
    <name>domain_login_interactionClass</name>
    <message>
        <source>Vorix Client</source>
        <translation>Vorix Client</translation>
    </message>
    <message>
        <source>Enter your username and password</source>
        <translation>Geben Sie Ihren Benutzernamen und Ihr Kennwort ein</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <source>Domain:</source>
        <translation>Domäne:</translation>
    </message>
</context>
<context>
    <name>enter_pin_interactionClass</name>
    <message>
        <source>Vorix Client</source>
        <translation>Vorix Client</translation>
    </message>
    <message>
        <source>Select new PIN</source>
        <translation>Wählen Sie eine neue PIN</translation>
    </message>
    <message>
        <source>PIN:</source>
        <translation>PIN:</translation>
    </message>
    <message>
        <source>Again:</source>
        <translation>Wiederholen:</translation>
    </message>
    <message>
        <source>PINs do not match</source>
        <translation>Die PINs stimmen nicht überein</translation>
    </message>
</context>
<context>
    <name>enter_rsa_passcode_interactionClass</name>
    <message>
        <source>Vorix Client</source>
        <translation>Vorix Client</translation>
    </message>
    <message>
        <source>Enter your RSA SecurID username and passcode</source>
        <translation>Geben Sie Ihren RSA-SecurID-Benutzernamen und Passcode ein</translation>
    </message>
    <message>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Passcode:</source>
        <translation>Passcode:</translation>
    </message>
</context>
<context>
    <name>enter_token_interactionClass</name>
    <message>
        <source>Vorix Client</source>
        <translation>Vorix Client</translation>
    </message>
    <message>
        <source>Enter next token code</source>
        <translation>Geben Sie den nächsten Tokencode ein</translation>
    </message>
    <message>
        <source>Token code:</source>
        <translation>Tokencode:</translation>
    </message>
</context>
<context>
    <name>error_interactionClass</name>
    <message>
        <source>Vorix Client - Error</source>
        <translation>Vorix Client - Fehler</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
</context>
<context>
    <name>halvane_about_contentClass</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>About Content</source>
        <translation>Info-Inhalt</translation>
    </message>
</context>
<context>
    <name>password_change_interactionClass</name>
    <message>
        <source>Vorix Client</source>
        <translation>Vorix Client</translation>
    </message>
    <message>
        <source>Old Password:</source>
        <translation>Altes Kennwort:</translation>
    </message>
    <message>
        <source>New Password:</source>
        <translation>Neues Kennwort:</translation>
    </message>
    <message>
        <source>Confirm New Password:</source>
        <translation>Neues Kennwort bestätigen:</translation>
    </message>
    <message>
        <source>Passwords do not match</source>
        <translation>Die Kennwörter stimmen nicht überein</translation>
    </message>
</context>
<context>
    <name>status_interactionClass</name>
    <message>
        <source>Vorix Client</source>
        <translation>Vorix Client</translation>
    </message>
    <message>
        <source>Connecting to the Connection Server ...</source>
        <translation>Verbindung zum Verbindungsserver wird hergestellt ...</translation>
    </message>
</context>
<context>
    <name>vm_list_interactionClass</name>
    <message>
        <source>Vorix Client</source>
        <translation>Vorix Client</translation>
    </message>
    <message>
        <source>Select your desktop</source>
        <translation>Wählen Sie Ihren Desktop</translation>
    </message>
</context>
<context>
    <name>wait_for_next_token_interactionClass</name>
    <message>
        <source>Vorix Client</source>
        <translation>Vorix Client</translation>
    </message>
    <message>
        <source>Wait for the next token code to appear and press OK</source>
        <translation>Warten Sie, bis der nächste Tokencode erscheint, und klicken Sie dann auf OK</translation>
    </message>
</context>
</TS>
