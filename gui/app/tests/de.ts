<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A small German translation for the tests: some action texts and tips,
     and the translation's own locale and menu name. -->
<TS version="2.1" language="de_DE">
<context>
    <name>lang</name>
    <message><source>en</source><translation>de_DE</translation></message>
    <message><source>lang_English</source><translation>Deutsch</translation></message>
</context>
<context>
    <name>ogui</name>
    <message><source>&amp;Refresh</source><translation>&amp;Aktualisieren</translation></message>
    <message><source>Refresh information on all drives</source><translation>Informationen aller Laufwerke aktualisieren</translation></message>
    <message><source>&amp;Remove</source><translation>&amp;Entfernen</translation></message>
    <message><source>Remove recognized data, region or image file</source><translation>Erkannte Daten, Bereich oder Abbilddatei entfernen</translation></message>
    <message><source>&amp;About %1...</source><translation>Ü&amp;ber %1...</translation></message>
    <message><source>by &amp;Name</source><translation>nach &amp;Name</translation></message>
    <message><source>Arrange items by name</source><translation>Elemente nach Namen ordnen</translation></message>
    <message><source>View as &amp;Bytes</source><translation>Als &amp;Bytes anzeigen</translation></message>
    <message><source>E&amp;xit</source><translation>&amp;Beenden</translation></message>
</context>
</TS>
