<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>QWidget</name>
    <message>
        <source>Loading ...</source>
        <translation>Chargement ...</translation>
    </message>
</context>
<context>
    <name>BasicInteractionImpl_Qt</name>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
</context>
</TS>
