<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>vok::CommandLine</name>
    <message>
        <source>Usage: vok [PROJECT.VOK...]

Tellvane keeps the revisions of source files on an ordinary file system.
Opens a window for each project file named; without one, the main window
alone, from which projects are opened or created.

Options:
  -h, --help     show this text and exit
  --version      show the version and exit
  --             every argument after it is a project file, also --help
                 or --version

Every other argument is a project file, also one that begins with &quot;-&quot;.
Qt&apos;s own options are taken from the environment only (QT_QPA_PLATFORM,
QT_STYLE_OVERRIDE, QT_SCALE_FACTOR, ...).

The terminal program vok-cli does the same from a shell: see &apos;vok-cli help&apos;.
</source>
        <translation>Aufruf: vok [PROJEKT.VOK...]

Tellvane bewahrt die Revisionen von Quelldateien in einem gewöhnlichen
Dateisystem auf. Öffnet für jede genannte Projektdatei ein Fenster; ohne eine
nur das Hauptfenster, in dem Projekte geöffnet oder angelegt werden.

Optionen:
  -h, --help     diesen Text zeigen und beenden
  --version      die Version zeigen und beenden
  --             jedes folgende Argument ist eine Projektdatei, auch --help
                 oder --version

Jedes andere Argument ist eine Projektdatei, auch eines, das mit &quot;-&quot;
beginnt. Die Optionen von Qt kommen nur aus der Umgebung (QT_QPA_PLATFORM,
QT_STYLE_OVERRIDE, QT_SCALE_FACTOR, ...).

Das Terminalprogramm vok-cli kann dasselbe in einer Shell: siehe &apos;vok-cli help&apos;.
</translation>
    </message>
    <message>
        <source>vok: no version record found in the executable
</source>
        <translation>vok: in der Programmdatei steht keine Versionsangabe
</translation>
    </message>
</context>
<context>
    <name>vokgui::ArchiveColumns</name>
    <message>
        <source>Lock details</source>
        <translation>Sperrdetails</translation>
    </message>
</context>
<context>
    <name>vokgui::ArchiveList</name>
    <message>
        <source>%1 locked by %2</source>
        <translation>%1 gesperrt von %2</translation>
    </message>
    <message>
        <source>Locks of %1:</source>
        <translation>Sperren von %1:</translation>
    </message>
    <message>
        <source>, reason: %1</source>
        <translation>, Grund: %1</translation>
    </message>
    <message>
        <source>since %1, on %2</source>
        <translation>seit %1, auf %2</translation>
    </message>
    <message>
        <source>requested by %1</source>
        <translation>angefragt von %1</translation>
    </message>
</context>
<context>
    <name>vokgui::DirectoryEdit</name>
    <message>
        <source>Choose a directory</source>
        <translation>Verzeichnis wählen</translation>
    </message>
    <message>
        <source>Select directory</source>
        <translation>Verzeichnis auswählen</translation>
    </message>
</context>
<context>
    <name>vokgui::MemberColumns</name>
    <message>
        <source>Checked in by</source>
        <translation>Eingecheckt von</translation>
    </message>
    <message>
        <source>Checked in at</source>
        <translation>Eingecheckt am</translation>
    </message>
</context>
<context>
    <name>vokgui::NoticeBar</name>
    <message>
        <source>Dismiss</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Hide these notices (Escape)</source>
        <translation>Diese Hinweise ausblenden (Escape)</translation>
    </message>
</context>
<context>
    <name>vokgui::QtPrompts</name>
    <message>
        <source>Stopping: the files begun are finished, the rest left out...</source>
        <translation>Abbruch: begonnene Dateien werden fertig, die übrigen ausgelassen...</translation>
    </message>
    <message>
        <source>%1, file: %2</source>
        <translation>%1, Datei: %2</translation>
    </message>
    <message>
        <source>File: %1</source>
        <translation>Datei: %1</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>The project file is locked by %1.

Break this lock? Do this only when you are sure that this program no longer runs there: its changes would be lost.</source>
        <translation>Die Projektdatei ist gesperrt von %1.

Diese Sperre aufheben? Tun Sie das nur, wenn Sie sicher sind, dass das Programm dort nicht mehr läuft: seine Änderungen gingen verloren.</translation>
    </message>
    <message>
        <source>&amp;Request...</source>
        <translation>&amp;Anfragen...</translation>
    </message>
    <message>
        <source>Ask the holder for the lock; you are told when it is free</source>
        <translation>Den Inhaber um die Sperre bitten; Sie erfahren, wenn sie frei ist</translation>
    </message>
</context>
<context>
    <name>vokgui::StatusTexts</name>
    <message>
        <source>M</source>
        <comment>badge of a modified file</comment>
        <translation>G</translation>
    </message>
    <message>
        <source>C</source>
        <comment>badge of a file you checked out</comment>
        <translation>A</translation>
    </message>
    <message>
        <source>L</source>
        <comment>badge of a file another user locked</comment>
        <translation>S</translation>
    </message>
    <message>
        <source>not archived</source>
        <translation>nicht archiviert</translation>
    </message>
    <message>
        <source>unchanged (%1)</source>
        <translation>unverändert (%1)</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>unverändert</translation>
    </message>
    <message>
        <source>modified</source>
        <translation>geändert</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>fehlt</translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation>nicht lesbar</translation>
    </message>
    <message>
        <source>Checked out %1, %2</source>
        <translation>Ausgecheckt %1, %2</translation>
    </message>
    <message>
        <source>Locked by %1 (%2), %3</source>
        <translation>Gesperrt von %1 (%2), %3</translation>
    </message>
    <message>
        <source>, %1 is newer</source>
        <translation>, %1 ist neuer</translation>
    </message>
    <message>
        <source>No revision of this file is in the archive.</source>
        <translation>Von dieser Datei liegt keine Revision im Archiv.</translation>
    </message>
    <message>
        <source>Its bytes equal revision %1.</source>
        <translation>Ihr Inhalt gleicht Revision %1.</translation>
    </message>
    <message>
        <source>Its bytes equal no revision in the archive.</source>
        <translation>Ihr Inhalt gleicht keiner Revision im Archiv.</translation>
    </message>
    <message>
        <source>It is not in the work directory.</source>
        <translation>Sie ist nicht im Arbeitsverzeichnis.</translation>
    </message>
    <message>
        <source>It could not be read: %1.</source>
        <translation>Sie konnte nicht gelesen werden: %1.</translation>
    </message>
    <message>
        <source>You have checked out version %1.</source>
        <translation>Sie haben Version %1 ausgecheckt.</translation>
    </message>
    <message>
        <source>%1 has locked version %2.</source>
        <translation>%1 hat Version %2 gesperrt.</translation>
    </message>
    <message>
        <source>A newer revision is in the archive: %1.</source>
        <translation>Im Archiv liegt eine neuere Revision: %1.</translation>
    </message>
    <message>
        <source>Latest revision: %1.</source>
        <translation>Neueste Revision: %1.</translation>
    </message>
    <message>
        <source>W</source>
        <comment>badge of a writable file you hold no lock of</comment>
        <translation>S</translation>
    </message>
    <message>
        <source>Writable, not locked</source>
        <translation>Beschreibbar, nicht gesperrt</translation>
    </message>
    <message>
        <source>; locked by %1 (%2)</source>
        <translation>; gesperrt von %1 (%2)</translation>
    </message>
    <message>
        <source>It is writable, but you hold no lock of it.</source>
        <translation>Sie ist beschreibbar, aber Sie halten keine Sperre darauf.</translation>
    </message>
    <message>
        <source>It is writable, but you hold no lock of it: checking it in would compete with %1.</source>
        <translation>Sie ist beschreibbar, aber Sie halten keine Sperre darauf: ein Einchecken käme %1 in die Quere.</translation>
    </message>
</context>
<context>
    <name>vokgui::TfrmAbout</name>
    <message>
        <source>Version unknown</source>
        <translation>Version unbekannt</translation>
    </message>
</context>
<context>
    <name>vokgui::TfrmActivity</name>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Host</source>
        <translation>Rechner</translation>
    </message>
    <message>
        <source>What</source>
        <translation>Was</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Holder</source>
        <translation>Inhaber</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Activity: %1</source>
        <translation>Aktivität: %1</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>every file</source>
        <translation>jede Datei</translation>
    </message>
    <message>
        <source>&amp;User</source>
        <translation>&amp;Benutzer</translation>
    </message>
    <message>
        <source>every user</source>
        <translation>jeder Benutzer</translation>
    </message>
    <message>
        <source>&amp;Since (UTC)</source>
        <translation>&amp;Seit (UTC)</translation>
    </message>
    <message>
        <source>2026-12-13 08:00</source>
        <translation>2026-12-13 08:00</translation>
    </message>
    <message>
        <source>The activity journal cannot be read: %1</source>
        <translation>Das Aktivitätsjournal kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>Only the newest %1 events are shown.</source>
        <translation>Nur die neuesten %1 Ereignisse werden gezeigt.</translation>
    </message>
    <message>
        <source>%1 of %2 events</source>
        <translation>%1 von %2 Ereignissen</translation>
    </message>
</context>
<context>
    <name>vokgui::TfrmCheckIn</name>
    <message>
        <source>Locked by you (%1)</source>
        <translation>Von Ihnen gesperrt (%1)</translation>
    </message>
    <message>
        <source>Lock of %1, not yours: OK releases it</source>
        <translation>Sperre von %1, nicht Ihre: OK gibt sie frei</translation>
    </message>
    <message>
        <source>Locked by %1</source>
        <translation>Gesperrt von %1</translation>
    </message>
    <message>
        <source>Keep &amp;lock</source>
        <translation>Sperre &amp;behalten</translation>
    </message>
    <message>
        <source>Check in and keep working: your lock moves to the new revision, and the work file stays writable.</source>
        <translation>Einchecken und weiterarbeiten: Ihre Sperre geht auf die neue Revision über, und die Arbeitsdatei bleibt beschreibbar.</translation>
    </message>
    <message>
        <source>OK to all</source>
        <translation>OK für alle</translation>
    </message>
</context>
<context>
    <name>vokgui::TfrmCompare</name>
    <message>
        <source>1 line</source>
        <translation>1 Zeile</translation>
    </message>
    <message>
        <source>%1 lines</source>
        <translation>%1 Zeilen</translation>
    </message>
    <message>
        <source>Previous change</source>
        <translation>Vorige Änderung</translation>
    </message>
    <message>
        <source>Previous change (Alt+Up, P)</source>
        <translation>Vorige Änderung (Alt+Hoch, P)</translation>
    </message>
    <message>
        <source>Next change</source>
        <translation>Nächste Änderung</translation>
    </message>
    <message>
        <source>Next change (Alt+Down, N)</source>
        <translation>Nächste Änderung (Alt+Runter, N)</translation>
    </message>
    <message>
        <source>Compare %1 with %2</source>
        <translation>%1 mit %2 vergleichen</translation>
    </message>
    <message>
        <source>Binary files %1 and %2 are the same</source>
        <translation>Die Binärdateien %1 und %2 sind gleich</translation>
    </message>
    <message>
        <source>Binary files %1 and %2 differ</source>
        <translation>Die Binärdateien %1 und %2 unterscheiden sich</translation>
    </message>
    <message>
        <source>%1 and %2 are the same</source>
        <translation>%1 und %2 sind gleich</translation>
    </message>
    <message>
        <source>%1 → %2: %3 removed, %4 added</source>
        <translation>%1 → %2: %3 entfernt, %4 hinzugefügt</translation>
    </message>
    <message>
        <source>no line ends</source>
        <translation>keine Zeilenenden</translation>
    </message>
    <message>
        <source>Line ends differ: %1 in %2, %3 in %4 (%5 marks a CR)</source>
        <translation>Die Zeilenenden unterscheiden sich: %1 in %2, %3 in %4 (%5 kennzeichnet ein CR)</translation>
    </message>
    <message>
        <source>%1 has no line end after its last line</source>
        <translation>%1 hat nach der letzten Zeile kein Zeilenende</translation>
    </message>
    <message>
        <source>View %1</source>
        <translation>%1 ansehen</translation>
    </message>
    <message>
        <source>%1 is a binary file of %2 bytes: it is not shown</source>
        <translation>%1 ist eine Binärdatei von %2 Bytes: sie wird nicht gezeigt</translation>
    </message>
    <message>
        <source>%1: %2 lines, %3 bytes%4</source>
        <translation>%1: %2 Zeilen, %3 Bytes%4</translation>
    </message>
    <message>
        <source>No changes</source>
        <translation>Keine Änderungen</translation>
    </message>
    <message>
        <source>%1 changes</source>
        <translation>%1 Änderungen</translation>
    </message>
    <message>
        <source>Change %1 of %2</source>
        <translation>Änderung %1 von %2</translation>
    </message>
    <message>
        <source>Files differ</source>
        <translation>Dateien unterscheiden sich</translation>
    </message>
</context>
<context>
    <name>vokgui::TfrmMain</name>
    <message>
        <source>Tellvane projects (*.vok)</source>
        <translation>Tellvane-Projekte (*.vok)</translation>
    </message>
    <message>
        <source>No project file could be read for the argument(s) %1: their windows show no project.</source>
        <translation>Für die Argumente %1 konnte keine Projektdatei gelesen werden: ihre Fenster zeigen kein Projekt.</translation>
    </message>
    <message>
        <source>Every argument of vok names a project file. Qt&apos;s options are taken from the environment only (QT_STYLE_OVERRIDE=Fusion, QT_QPA_PLATFORM, ...).</source>
        <translation>Jedes Argument von vok nennt eine Projektdatei. Die Optionen von Qt werden nur aus der Umgebung gelesen (QT_STYLE_OVERRIDE=Fusion, QT_QPA_PLATFORM, ...).</translation>
    </message>
</context>
<context>
    <name>vokgui::TfrmProject</name>
    <message>
        <source>View</source>
        <translation>Ansehen</translation>
    </message>
    <message>
        <source>Compare with work file</source>
        <translation>Mit Arbeitsdatei vergleichen</translation>
    </message>
    <message>
        <source>Compare with previous</source>
        <translation>Mit vorheriger vergleichen</translation>
    </message>
    <message>
        <source>Compare with archive</source>
        <translation>Mit Archiv vergleichen</translation>
    </message>
    <message>
        <source>Checking...</source>
        <translation>Wird geprüft...</translation>
    </message>
    <message>
        <source>Open the first %1 of the %2 selected files, each in a window of its own?</source>
        <translation>Die ersten %1 der %2 ausgewählten Dateien öffnen, jede in einem eigenen Fenster?</translation>
    </message>
    <message>
        <source>Open %1 windows, one for each selected file?</source>
        <translation>%1 Fenster öffnen, eines für jede ausgewählte Datei?</translation>
    </message>
    <message>
        <source>The copies for the compare tool could not be made in %1: %2</source>
        <translation>Die Kopien für das Vergleichsprogramm konnten in %1 nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>%1 (the compare tool is set in File &gt; Setup...)</source>
        <translation>%1 (das Vergleichsprogramm wird unter File &gt; Setup... eingestellt)</translation>
    </message>
    <message>
        <source>Select a work directory first: the revision is compared with the work file of its name there</source>
        <translation>Wählen Sie zuerst ein Arbeitsverzeichnis: die Revision wird mit der gleichnamigen Arbeitsdatei dort verglichen</translation>
    </message>
    <message>
        <source>%1 is not in the work directory %2</source>
        <translation>%1 ist nicht im Arbeitsverzeichnis %2</translation>
    </message>
    <message>
        <source>%1 is the first revision of %2: there is none before it</source>
        <translation>%1 ist die erste Revision von %2: es gibt keine davor</translation>
    </message>
    <message>
        <source>%1 is not archived: there is no revision to compare it with</source>
        <translation>%1 ist nicht archiviert: es gibt keine Revision zum Vergleichen</translation>
    </message>
    <message>
        <source>Activity...</source>
        <translation>Aktivität...</translation>
    </message>
    <message>
        <source>The Work dir field reads %1, but the work list shows the files of %2: nothing was done. Press Enter in the field to list %1, or Escape there to go back to %2.</source>
        <translation>Im Feld „Work dir“ steht %1, die Liste zeigt aber die Dateien von %2: es wurde nichts getan. Drücken Sie Enter im Feld, um %1 aufzulisten, oder dort Escape, um zu %2 zurückzukehren.</translation>
    </message>
    <message>
        <source>%1 is compared with %2, the version you checked out; %3 is the latest</source>
        <translation>%1 wird mit %2 verglichen, der Version, die Sie ausgecheckt haben; %3 ist die neueste</translation>
    </message>
    <message>
        <source>%1 is compared with %2, the revision it equals; %3 is the latest</source>
        <translation>%1 wird mit %2 verglichen, der Revision, der sie gleicht; %3 ist die neueste</translation>
    </message>
    <message>
        <source>Request lock...</source>
        <translation>Sperre anfragen...</translation>
    </message>
    <message>
        <source>Tellvane: %1</source>
        <translation>Tellvane: %1</translation>
    </message>
    <message>
        <source>Request lock</source>
        <translation>Sperre anfragen</translation>
    </message>
    <message>
        <source>Sh&amp;ow</source>
        <translation>An&amp;zeigen</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message>
        <source>Locked</source>
        <translation>Gesperrte</translation>
    </message>
    <message>
        <source>My locks</source>
        <translation>Meine Sperren</translation>
    </message>
    <message>
        <source>Which archived files the list shows</source>
        <translation>Welche archivierten Dateien die Liste zeigt</translation>
    </message>
</context>
<context>
    <name>vokgui::TfrmSetup</name>
    <message>
        <source>&amp;Open each project with the work directory last used</source>
        <translation>&amp;Jedes Projekt mit dem zuletzt benutzten Arbeitsverzeichnis öffnen</translation>
    </message>
    <message>
        <source>&amp;Compare tool (%1 and %2 are the two files)</source>
        <translation>&amp;Vergleichsprogramm (%1 und %2 sind die beiden Dateien)</translation>
    </message>
    <message>
        <source>empty: the built-in compare window</source>
        <translation>leer: das eingebaute Vergleichsfenster</translation>
    </message>
    <message>
        <source>A program and its arguments, for example: meld %1 %2
It is started without a shell and gets read-only copies of the files.</source>
        <translation>Ein Programm und seine Argumente, zum Beispiel: meld %1 %2
Es wird ohne Shell gestartet und bekommt schreibgeschützte Kopien der Dateien.</translation>
    </message>
    <message>
        <source>Ask a &amp;reason when checking out</source>
        <translation>Beim Auschecken nach einem &amp;Grund fragen</translation>
    </message>
    <message>
        <source>Con&amp;firm and ask a reason before removing another user&apos;s lock</source>
        <translation>Vor dem Entfernen der Sperre eines anderen Benutzers &amp;bestätigen und nach einem Grund fragen</translation>
    </message>
</context>
<context>
    <name>vokgui::Times</name>
    <message>
        <source>just now</source>
        <translation>gerade eben</translation>
    </message>
    <message>
        <source>%1 min ago</source>
        <translation>vor %1 Min.</translation>
    </message>
    <message>
        <source>%1 h ago</source>
        <translation>vor %1 Std.</translation>
    </message>
    <message>
        <source>%1 d ago</source>
        <translation>vor %1 Tg.</translation>
    </message>
</context>
<context>
    <name>vokgui::WorkColumns</name>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
</context>
</TS>
