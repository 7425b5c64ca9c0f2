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
</TS>
