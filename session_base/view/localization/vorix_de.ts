<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>About</name>
    <message>
        <source>Copyright (c) Halvane. All rights reserved.</source>
        <translation>Copyright (c) Halvane. Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>AboutInteraction_Qt</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Version </source>
        <translation>Version </translation>
    </message>
</context>
<context>
    <name>BackgroundWindow</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Ctrl+Alt+F12</source>
        <translation>Strg+Alt+F12</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Show &amp;Fullscreen</source>
        <translation>&amp;Vollbild anzeigen</translation>
    </message>
    <message>
        <source>&amp;Multimonitor</source>
        <translation>&amp;Mehrere Monitore</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Info...</translation>
    </message>
    <message>
        <source>Exit &amp;Fullscreen</source>
        <translation>&amp;Vollbild beenden</translation>
    </message>
</context>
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
    <name>BrokerUrlInteraction</name>
    <message>
        <source>Welcome to %1</source>
        <translation>Willkommen bei %1</translation>
    </message>
    <message>
        <source>Host Address:</source>
        <translation>Host-Adresse:</translation>
    </message>
    <message>
        <source>e.g. </source>
        <translation>z. B. </translation>
    </message>
    <message>
        <source>&lt;font color=#006400&gt;&lt;b&gt;&lt;sup&gt;*&lt;/sup&gt;&lt;/font&gt;&lt;/b&gt;Connection Name:</source>
        <translation>&lt;font color=#006400&gt;&lt;b&gt;&lt;sup&gt;*&lt;/sup&gt;&lt;/font&gt;&lt;/b&gt;Verbindungsname:</translation>
    </message>
    <message>
        <source>Reached maximum saved Connections</source>
        <translation>Höchstzahl gespeicherter Verbindungen erreicht</translation>
    </message>
    <message>
        <source>e.g. My Work Windows 7 Machine</source>
        <translation>z. B. Mein Windows-7-Arbeitsrechner</translation>
    </message>
    <message>
        <source>&lt;font color=#006400&gt;&lt;b&gt;&lt;sup&gt;*&lt;/sup&gt;&lt;/b&gt;&lt;/font&gt;optional: a name to identify your profile</source>
        <translation>&lt;font color=#006400&gt;&lt;b&gt;&lt;sup&gt;*&lt;/sup&gt;&lt;/b&gt;&lt;/font&gt;optional: ein Name für Ihr Profil</translation>
    </message>
    <message>
        <source>Sign in with a smart card</source>
        <translation>Mit Smartcard anmelden</translation>
    </message>
    <message>
        <source>CONNECT</source>
        <translation>VERBINDEN</translation>
    </message>
    <message>
        <source>NEXT</source>
        <translation>WEITER</translation>
    </message>
    <message>
        <source>SAVE</source>
        <translation>SPEICHERN</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOPP</translation>
    </message>
    <message>
        <source>BACK</source>
        <translation>ZURÜCK</translation>
    </message>
    <message>
        <source>Name already exists</source>
        <translation>Der Name ist schon vergeben</translation>
    </message>
    <message>
        <source>Connect to Vorix Remote Workstation card</source>
        <translation>Mit Vorix-Remote-Workstation-Karte verbinden</translation>
    </message>
</context>
<context>
    <name>Bubble</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>CapsLockBubble</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>CAPS lock is on</source>
        <translation>Die Feststelltaste ist aktiv</translation>
    </message>
</context>
<context>
    <name>CellGrid</name>
    <message>
        <source>settings</source>
        <translation>Einstellungen</translation>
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
    <message>
        <source>self-signed certificate</source>
        <translation>selbstsigniertes Zertifikat</translation>
    </message>
    <message>
        <source>self-signed certificate in certificate chain</source>
        <translation>selbstsigniertes Zertifikat in der Zertifikatskette</translation>
    </message>
    <message>
        <source>certificate has expired</source>
        <translation>das Zertifikat ist abgelaufen</translation>
    </message>
    <message>
        <source>certificate is not yet valid</source>
        <translation>das Zertifikat ist noch nicht gültig</translation>
    </message>
    <message>
        <source>unable to get local issuer certificate</source>
        <translation>das Zertifikat des Ausstellers ist hier nicht bekannt</translation>
    </message>
    <message>
        <source>unable to get issuer certificate</source>
        <translation>das Zertifikat des Ausstellers ist nicht verfügbar</translation>
    </message>
    <message>
        <source>unable to verify the first certificate</source>
        <translation>das erste Zertifikat kann nicht überprüft werden</translation>
    </message>
    <message>
        <source>certificate signature failure</source>
        <translation>die Signatur des Zertifikats ist ungültig</translation>
    </message>
    <message>
        <source>certificate revoked</source>
        <translation>das Zertifikat wurde widerrufen</translation>
    </message>
    <message>
        <source>hostname mismatch</source>
        <translation>der Hostname stimmt nicht überein</translation>
    </message>
    <message>
        <source>invalid CA certificate</source>
        <translation>ungültiges Zertifikat der Zertifizierungsstelle</translation>
    </message>
    <message>
        <source>certificate not trusted</source>
        <translation>dem Zertifikat wird nicht vertraut</translation>
    </message>
    <message>
        <source>certificate rejected</source>
        <translation>das Zertifikat wurde abgelehnt</translation>
    </message>
    <message>
        <source>unsuitable certificate purpose</source>
        <translation>das Zertifikat ist für diesen Zweck nicht geeignet</translation>
    </message>
    <message>
        <source>path length constraint exceeded</source>
        <translation>die zulässige Länge des Zertifizierungspfads ist überschritten</translation>
    </message>
    <message>
        <source>certificate chain too long</source>
        <translation>die Zertifikatskette ist zu lang</translation>
    </message>
    <message>
        <source>the host name on the certificate is invalid or does not match.</source>
        <translation>der Hostname im Zertifikat ist ungültig oder stimmt nicht überein.</translation>
    </message>
    <message>
        <source>the certificate is unverifiable and differs from the earlier unverifiable certificate.</source>
        <translation>das Zertifikat kann nicht überprüft werden und unterscheidet sich vom früheren nicht überprüfbaren Zertifikat.</translation>
    </message>
</context>
<context>
    <name>CertViewInteraction_Qt</name>
    <message>
        <source>(DD/MM/YYYY)</source>
        <translation>(TT/MM/JJJJ)</translation>
    </message>
    <message>
        <source>(DD/MM/YY)</source>
        <translation>(TT/MM/JJ)</translation>
    </message>
</context>
<context>
    <name>ConnectionManagerInteraction</name>
    <message>
        <source>URL: </source>
        <translation>URL: </translation>
    </message>
    <message>
        <source>Desktop: </source>
        <translation>Desktop: </translation>
    </message>
    <message>
        <source>Reconnect by selecting a previously saved connection:</source>
        <translation>Wählen Sie eine gespeicherte Verbindung, um sich erneut zu verbinden:</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>NEW CONNECTION</source>
        <translation>NEUE VERBINDUNG</translation>
    </message>
    <message>
        <source>Confirm delete</source>
        <translation>Löschen bestätigen</translation>
    </message>
    <message>
        <source>Do you really want to delete this saved connection?</source>
        <translation>Möchten Sie diese gespeicherte Verbindung wirklich löschen?</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOPP</translation>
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
    <name>DisclaimerInteraction</name>
    <message>
        <source>Disclaimer</source>
        <translation>Haftungsausschluss</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Annehmen</translation>
    </message>
    <message>
        <source>Decline</source>
        <translation>Ablehnen</translation>
    </message>
</context>
<context>
    <name>DisplayWindow</name>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>&amp;Disconnect</source>
        <translation>&amp;Trennen</translation>
    </message>
    <message>
        <source>Send &amp;CTRL-ALT-DEL</source>
        <translation>S&amp;TRG-ALT-ENTF senden</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>Show &amp;Fullscreen</source>
        <translation>&amp;Vollbild anzeigen</translation>
    </message>
    <message>
        <source>Exit &amp;Fullscreen</source>
        <translation>&amp;Vollbild beenden</translation>
    </message>
    <message>
        <source>Disconnecting...</source>
        <translation>Verbindung wird getrennt...</translation>
    </message>
    <message>
        <source>Session lost</source>
        <translation>Sitzung unterbrochen</translation>
    </message>
    <message>
        <source>Session laggy</source>
        <translation>Sitzung verzögert</translation>
    </message>
    <message>
        <source>Session optimal</source>
        <translation>Sitzung optimal</translation>
    </message>
    <message>
        <source>Remote desktop</source>
        <translation>Entfernter Desktop</translation>
    </message>
</context>
<context>
    <name>DomainLoginInteraction</name>
    <message>
        <source>Username</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Kennwort</translation>
    </message>
    <message>
        <source>LOGIN</source>
        <translation>ANMELDEN</translation>
    </message>
    <message>
        <source>BACK</source>
        <translation>ZURÜCK</translation>
    </message>
    <message>
        <source>Domain</source>
        <translation>Domäne</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOPP</translation>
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
    <name>InSessionGUI_Qt</name>
    <message>
        <source>Your session was interrupted. Please wait while we attempt to reconnect....</source>
        <translation>Ihre Sitzung wurde unterbrochen. Bitte warten Sie, während die Verbindung wiederhergestellt wird....</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
</context>
<context>
    <name>LaunchInteraction</name>
    <message>
        <source>STOP</source>
        <translation>STOPP</translation>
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
    <name>ModalError</name>
    <message>
        <source>ERROR</source>
        <translation>FEHLER</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>MoreMenu</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Menu</source>
        <translation>Menü</translation>
    </message>
</context>
<context>
    <name>OverlayDialog</name>
    <message>
        <source>&amp;Disconnect</source>
        <translation>&amp;Trennen</translation>
    </message>
</context>
<context>
    <name>PasswordChangeInteraction</name>
    <message>
        <source>Old Password</source>
        <translation>Altes Kennwort</translation>
    </message>
    <message>
        <source>New Password</source>
        <translation>Neues Kennwort</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>DONE</source>
        <translation>FERTIG</translation>
    </message>
    <message>
        <source>New password fields do not match</source>
        <translation>Die neuen Kennwörter stimmen nicht überein</translation>
    </message>
    <message>
        <source>BACK</source>
        <translation>ZURÜCK</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOPP</translation>
    </message>
</context>
<context>
    <name>PeerText</name>
    <message>
        <source>… (%1 more characters not shown)</source>
        <translation>… (%1 weitere Zeichen nicht angezeigt)</translation>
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
    <message>
        <source>Invalid connection broker address: %1. Please enter a new name or IP address.</source>
        <translation>Ungültige Adresse des Verbindungsbrokers: %1. Bitte geben Sie einen anderen Namen oder eine andere IP-Adresse ein.</translation>
    </message>
    <message>
        <source>The address is longer than %1 characters. Please enter a new name or IP address.</source>
        <translation>Die Adresse ist länger als %1 Zeichen. Bitte geben Sie einen anderen Namen oder eine andere IP-Adresse ein.</translation>
    </message>
    <message>
        <source>Workstation</source>
        <translation>Arbeitsplatzrechner</translation>
    </message>
    <message>
        <source>INIT_FAILED_NO_SMARTCARD_SUPPORT</source>
        <translation>Smartcards werden nicht unterstützt.</translation>
    </message>
    <message>
        <source>Incorrect PIN - one attempt remaining before smartcard will lock.</source>
        <translation>Falsche PIN – noch ein Versuch, bevor die Smartcard gesperrt wird.</translation>
    </message>
    <message>
        <source>Initializing smartcard.</source>
        <translation>Smartcard wird vorbereitet.</translation>
    </message>
    <message>
        <source>The broker asked for a sign-in step that this client does not support.</source>
        <translation>Der Broker verlangt einen Anmeldeschritt, den dieser Client nicht unterstützt.</translation>
    </message>
    <message>
        <source>This step cannot be shown in the current view.</source>
        <translation>Dieser Schritt kann in der aktuellen Ansicht nicht angezeigt werden.</translation>
    </message>
    <message>
        <source>Your password must be changed before logging on.</source>
        <translation>Sie müssen Ihr Kennwort ändern, bevor Sie sich anmelden können.</translation>
    </message>
    <message>
        <source>No disclaimer text available.</source>
        <translation>Für den Haftungsausschluss ist kein Text vorhanden.</translation>
    </message>
    <message>
        <source>An error occured while authenticating.</source>
        <translation>Bei der Anmeldung ist ein Fehler aufgetreten.</translation>
    </message>
    <message>
        <source>An error occured. Please try again later.</source>
        <translation>Ein Fehler ist aufgetreten. Bitte versuchen Sie es später noch einmal.</translation>
    </message>
    <message>
        <source>Unable to retreive available desktops.</source>
        <translation>Die verfügbaren Desktops konnten nicht abgerufen werden.</translation>
    </message>
    <message>
        <source>Unable to connect to desktop.</source>
        <translation>Keine Verbindung zum Desktop möglich.</translation>
    </message>
    <message>
        <source>The connection broker did not answer in time.</source>
        <translation>Der Verbindungsbroker hat nicht rechtzeitig geantwortet.</translation>
    </message>
    <message>
        <source>A timeout has occured.</source>
        <translation>Es ist eine Zeitüberschreitung aufgetreten.</translation>
    </message>
    <message>
        <source>The request holds a control character that cannot be sent to the connection server.</source>
        <translation>Die Anfrage enthält ein Steuerzeichen, das nicht an den Verbindungsserver gesendet werden kann.</translation>
    </message>
    <message>
        <source>The request nests its elements too deeply.</source>
        <translation>Die Anfrage verschachtelt ihre Elemente zu tief.</translation>
    </message>
    <message>
        <source>The reply nests its elements too deeply.</source>
        <translation>Die Antwort verschachtelt ihre Elemente zu tief.</translation>
    </message>
    <message>
        <source>The reply header is too large.</source>
        <translation>Der Kopf der Antwort ist zu groß.</translation>
    </message>
    <message>
        <source>The reply body is too large.</source>
        <translation>Der Inhalt der Antwort ist zu groß.</translation>
    </message>
    <message>
        <source>The reply has an invalid chunk size.</source>
        <translation>Die Antwort enthält eine ungültige Blockgröße.</translation>
    </message>
    <message>
        <source>The certificate of the broker could not be remembered: the file of accepted certificates cannot be written.</source>
        <translation>Das Zertifikat des Brokers konnte nicht gespeichert werden: Die Datei der akzeptierten Zertifikate ist nicht beschreibbar.</translation>
    </message>
    <message>
        <source>The connection could not be saved: the file of saved connections cannot be written.</source>
        <translation>Die Verbindung konnte nicht gespeichert werden: Die Datei der gespeicherten Verbindungen ist nicht beschreibbar.</translation>
    </message>
    <message>
        <source>Checking the PIN</source>
        <translation>Die PIN wird geprüft</translation>
    </message>
    <message>
        <source>Enter your PIN on the card reader.</source>
        <translation>Geben Sie Ihre PIN am Kartenleser ein.</translation>
    </message>
    <message>
        <source>Reading the certificates on the smart card</source>
        <translation>Die Zertifikate der Smartcard werden gelesen</translation>
    </message>
    <message>
        <source>The PIN was not accepted. Please try again.</source>
        <translation>Die PIN wurde nicht angenommen. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The card reports that few PIN attempts are left.</source>
        <translation>Die Karte meldet, dass nur noch wenige PIN-Versuche übrig sind.</translation>
    </message>
    <message>
        <source>The smart-card software could not be loaded.</source>
        <translation>Die Smartcard-Software konnte nicht geladen werden.</translation>
    </message>
    <message>
        <source>No smart-card reader was found. Connect a reader and try again.</source>
        <translation>Es wurde kein Smartcard-Leser gefunden. Schließen Sie einen Leser an und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>No smart card was found. Insert your card and try again.</source>
        <translation>Es wurde keine Smartcard gefunden. Stecken Sie Ihre Karte ein und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The smart card is locked. Ask your administrator to unlock it.</source>
        <translation>Die Smartcard ist gesperrt. Bitten Sie Ihren Administrator, sie zu entsperren.</translation>
    </message>
    <message>
        <source>The smart card was removed. Insert it and sign in again.</source>
        <translation>Die Smartcard wurde entfernt. Stecken Sie sie ein und melden Sie sich erneut an.</translation>
    </message>
    <message>
        <source>The session ended because the smart card was removed.</source>
        <translation>Die Sitzung wurde beendet, weil die Smartcard entfernt wurde.</translation>
    </message>
    <message>
        <source>The smart card could not check the PIN.</source>
        <translation>Die Smartcard konnte die PIN nicht prüfen.</translation>
    </message>
    <message>
        <source>The PIN of your smart card has expired. Set a new PIN with your card&apos;s software, then sign in again.</source>
        <translation>Die PIN Ihrer Smartcard ist abgelaufen. Legen Sie mit der Software Ihrer Karte eine neue PIN fest und melden Sie sich dann erneut an.</translation>
    </message>
    <message>
        <source>The smart card holds no certificate that this broker accepts.</source>
        <translation>Die Smartcard enthält kein Zertifikat, das dieser Broker annimmt.</translation>
    </message>
    <message>
        <source>The certificate &quot;%1&quot; on the smart card has a key this client cannot sign in with (%2). A card needs an RSA key of 2048 bits or more, or an EC key on the curve P-256 or P-384.</source>
        <translation>Das Zertifikat „%1“ auf der Smartcard hat einen Schlüssel, mit dem sich dieser Client nicht anmelden kann (%2). Eine Karte braucht einen RSA-Schlüssel mit mindestens 2048 Bit oder einen EC-Schlüssel auf der Kurve P-256 oder P-384.</translation>
    </message>
    <message>
        <source>The certificate of the smart card cannot be used with this broker.</source>
        <translation>Das Zertifikat der Smartcard kann mit diesem Broker nicht verwendet werden.</translation>
    </message>
    <message>
        <source>The certificate of the smart card was not sent: the certificate of the broker is not trusted.</source>
        <translation>Das Zertifikat der Smartcard wurde nicht gesendet: Das Zertifikat des Brokers ist nicht vertrauenswürdig.</translation>
    </message>
    <message>
        <source>The broker did not accept the certificate of the smart card.</source>
        <translation>Der Broker hat das Zertifikat der Smartcard nicht angenommen.</translation>
    </message>
    <message>
        <source>The smart card could not sign the sign-in. Take the card out, put it back and try again.</source>
        <translation>Die Smartcard konnte die Anmeldung nicht signieren. Nehmen Sie die Karte heraus, stecken Sie sie wieder ein und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The broker asks for the certificate of the smart card, but the broker&apos;s own certificate is not trusted, so the card&apos;s certificate was not sent to it. Ask your administrator to have the broker&apos;s certificate trusted on this computer.</source>
        <translation>Der Broker verlangt das Zertifikat der Smartcard, aber sein eigenes Zertifikat ist nicht vertrauenswürdig, deshalb wurde ihm das Zertifikat der Karte nicht gesendet. Bitten Sie Ihren Administrator, das Zertifikat des Brokers auf diesem Computer als vertrauenswürdig einzurichten.</translation>
    </message>
    <message>
        <source>The broker asks for a smart-card sign-in. Insert your smart card and go on: the sign-in with a smart card is chosen.</source>
        <translation>Der Broker verlangt eine Anmeldung mit Smartcard. Stecken Sie Ihre Smartcard ein und fahren Sie fort: die Anmeldung mit Smartcard ist gewählt.</translation>
    </message>
    <message>
        <source>The broker did not answer: the connection ended before any reply. The request was not sent again, as the broker may already have acted on it.</source>
        <translation>Der Broker hat nicht geantwortet: Die Verbindung endete vor einer Antwort. Die Anfrage wurde nicht erneut gesendet, da der Broker sie bereits ausgeführt haben könnte.</translation>
    </message>
</context>
<context>
    <name>SessionLibraryNotice</name>
    <message>
        <source>Details: the session library %1 was not found in the folders where the system looks for libraries.</source>
        <translation>Einzelheiten: Die Sitzungsbibliothek %1 wurde in den Ordnern, in denen das System nach Bibliotheken sucht, nicht gefunden.</translation>
    </message>
    <message>
        <source>Details: the session library %1 cannot be loaded. The system says: %2</source>
        <translation>Einzelheiten: Die Sitzungsbibliothek %1 kann nicht geladen werden. Das System meldet: %2</translation>
    </message>
    <message>
        <source>Details: the session library %1 lacks calls this client makes: %2</source>
        <translation>Einzelheiten: Der Sitzungsbibliothek %1 fehlen Aufrufe, die dieses Programm macht: %2</translation>
    </message>
    <message>
        <source>No desktop can be opened: the session library libvorix_client.so is missing or cannot be used.

It comes from the maker of the remote desktops, not with this program. An administrator installs it by copying the maker&apos;s libvorix_client.so into /usr/local/lib and running ldconfig, or by installing the maker&apos;s package.</source>
        <translation>Es kann kein Desktop geöffnet werden: Die Sitzungsbibliothek libvorix_client.so fehlt oder ist nicht verwendbar.

Sie kommt vom Hersteller der Remote-Desktops, nicht mit diesem Programm. Ein Administrator installiert sie, indem er die libvorix_client.so des Herstellers nach /usr/local/lib kopiert und ldconfig ausführt, oder mit dem Paket des Herstellers.</translation>
    </message>
</context>
<context>
    <name>SmartcardCertSelectInteraction</name>
    <message>
        <source>Choose the certificate to sign in with:</source>
        <translation>Wählen Sie das Zertifikat für die Anmeldung:</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Antragsteller</translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation>Aussteller</translation>
    </message>
    <message>
        <source>Valid until</source>
        <translation>Gültig bis</translation>
    </message>
    <message>
        <source>NEXT</source>
        <translation>WEITER</translation>
    </message>
    <message>
        <source>BACK</source>
        <translation>ZURÜCK</translation>
    </message>
    <message>
        <source>Subject: %1</source>
        <translation>Antragsteller: %1</translation>
    </message>
    <message>
        <source>Issuer: %1</source>
        <translation>Aussteller: %1</translation>
    </message>
    <message>
        <source>Holder</source>
        <translation>Inhaber</translation>
    </message>
    <message>
        <source>Smart card: %1</source>
        <translation>Smartcard: %1</translation>
    </message>
    <message>
        <source>Choose the smart card to sign in with:</source>
        <translation>Wählen Sie die Smartcard für die Anmeldung:</translation>
    </message>
    <message>
        <source>Card</source>
        <translation>Karte</translation>
    </message>
    <message>
        <source>Reader</source>
        <translation>Lesegerät</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOPP</translation>
    </message>
</context>
<context>
    <name>SmartcardCertSelectInteraction_Qt</name>
    <message>
        <source>Choose the certificate to sign in with:</source>
        <translation>Wählen Sie das Zertifikat für die Anmeldung:</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Antragsteller</translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation>Aussteller</translation>
    </message>
    <message>
        <source>Valid until</source>
        <translation>Gültig bis</translation>
    </message>
    <message>
        <source>Subject: %1</source>
        <translation>Antragsteller: %1</translation>
    </message>
    <message>
        <source>Issuer: %1</source>
        <translation>Aussteller: %1</translation>
    </message>
    <message>
        <source>Valid until: %1</source>
        <translation>Gültig bis: %1</translation>
    </message>
    <message>
        <source>Chosen certificate</source>
        <translation>Gewähltes Zertifikat</translation>
    </message>
    <message>
        <source>Holder</source>
        <translation>Inhaber</translation>
    </message>
    <message>
        <source>Smart card: %1</source>
        <translation>Smartcard: %1</translation>
    </message>
    <message>
        <source>Holder: %1</source>
        <translation>Inhaber: %1</translation>
    </message>
    <message>
        <source>Choose the smart card to sign in with:</source>
        <translation>Wählen Sie die Smartcard für die Anmeldung:</translation>
    </message>
    <message>
        <source>Card</source>
        <translation>Karte</translation>
    </message>
    <message>
        <source>Reader</source>
        <translation>Lesegerät</translation>
    </message>
</context>
<context>
    <name>SmartcardPinInteraction</name>
    <message>
        <source>Smart card: %1</source>
        <translation>Smartcard: %1</translation>
    </message>
    <message>
        <source>Press NEXT, then enter your PIN on the card reader&apos;s keypad.</source>
        <translation>Drücken Sie WEITER und geben Sie dann Ihre PIN auf der Tastatur des Kartenlesers ein.</translation>
    </message>
    <message>
        <source>Enter the PIN of your smart card:</source>
        <translation>Geben Sie die PIN Ihrer Smartcard ein:</translation>
    </message>
    <message>
        <source>PIN</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>NEXT</source>
        <translation>WEITER</translation>
    </message>
    <message>
        <source>BACK</source>
        <translation>ZURÜCK</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOPP</translation>
    </message>
</context>
<context>
    <name>SmartcardPinInteraction_Qt</name>
    <message>
        <source>Enter the PIN of your smart card:</source>
        <translation>Geben Sie die PIN Ihrer Smartcard ein:</translation>
    </message>
    <message>
        <source>Smart card: %1</source>
        <translation>Smartcard: %1</translation>
    </message>
    <message>
        <source>Press OK, then enter your PIN on the card reader&apos;s keypad.</source>
        <translation>Drücken Sie OK und geben Sie dann Ihre PIN auf der Tastatur des Kartenlesers ein.</translation>
    </message>
</context>
<context>
    <name>ToolTip</name>
    <message>
        <source>No text</source>
        <translation>Kein Text</translation>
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
    <message>
        <source>Only the first %1 of %2 desktops are shown.</source>
        <translation>Nur die ersten %1 von %2 Desktops werden angezeigt.</translation>
    </message>
</context>
<context>
    <name>VersionQml</name>
    <message>
        <source>Version </source>
        <translation>Version </translation>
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
    <name>VmListInteraction</name>
    <message>
        <source>LOGIN SUCCESSFUL</source>
        <translation>ANMELDUNG ERFOLGREICH</translation>
    </message>
    <message>
        <source>Please choose your default viewing preference and the desktop you would like to connect to:</source>
        <translation>Wählen Sie Ihre bevorzugte Ansicht und den Desktop, mit dem Sie sich verbinden möchten:</translation>
    </message>
    <message>
        <source>Default View:</source>
        <translation>Standardansicht:</translation>
    </message>
    <message>
        <source>WINDOWED</source>
        <translation>FENSTER</translation>
    </message>
    <message>
        <source>FULL-SCREEN</source>
        <translation>VOLLBILD</translation>
    </message>
    <message>
        <source>SAVE</source>
        <translation>SPEICHERN</translation>
    </message>
    <message>
        <source>CONNECT</source>
        <translation>VERBINDEN</translation>
    </message>
    <message>
        <source>Desktop:</source>
        <translation>Desktop:</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>BACK</source>
        <translation>ZURÜCK</translation>
    </message>
    <message>
        <source>STOP</source>
        <translation>STOPP</translation>
    </message>
</context>
<context>
    <name>VmListInteraction_Qml</name>
    <message>
        <source>Only the first %1 of %2 desktops are shown.</source>
        <translation>Nur die ersten %1 von %2 Desktops werden angezeigt.</translation>
    </message>
</context>
<context>
    <name>about_interactionClass</name>
    <message>
        <source>Vorix Client - Error</source>
        <translation>Vorix Client - Fehler</translation>
    </message>
    <message>
        <source>About Content</source>
        <translation>Info-Inhalt</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;https://www.halvane.example/&quot;&gt;www.halvane.example&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;https://www.halvane.example/&quot;&gt;www.halvane.example&lt;/a&gt;</translation>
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
    <message>
        <source>Sign in with a smart card</source>
        <translation>Mit Smartcard anmelden</translation>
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
