<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- A small German translation for the tests: some action texts and tips,
     texts of the about box and the wizard, and the translation's own locale
     and menu name. -->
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
<context>
    <name>CAboutWidget</name>
    <message><source>Send Log...</source><translation>Protokoll senden...</translation></message>
    <message><source>View EULA...</source><translation>Lizenzvertrag anzeigen...</translation></message>
    <message><source>Language</source><translation>Sprache</translation></message>
    <message><source>Legal Notices</source><translation>Rechtliche Hinweise</translation></message>
    <message><source>System Information:</source><translation>Systeminformationen:</translation></message>
    <message><source>Tech. Support:</source><translation>Technische Unterstützung:</translation></message>
</context>
<context>
    <name>CUndeleteWizard</name>
    <message><source>Step %1. %2    -    %3</source><translation>Schritt %1. %2    -    %3</translation></message>
    <message><source>About</source><translation>Info</translation></message>
    <message><source>Exit</source><translation>Beenden</translation></message>
    <message><source>&amp;Next &gt;</source><translation>&amp;Weiter &gt;</translation></message>
    <message><source>Restart Detailed Scan</source><translation>Detaillierte Suche neu starten</translation></message>
</context>
<context>
    <name>CDrivesPage</name>
    <message><source>Select Disk</source><translation>Datenträger wählen</translation></message>
    <message><source>Select presumable location for lost data.</source><translation>Wählen Sie den vermutlichen Ort der verlorenen Daten.</translation></message>
</context>
</TS>
