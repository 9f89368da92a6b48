<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>OrvMessagingSdkLocalizable</name>
    <message>
        <source>%.0fd ago</source>
        <translation>vor %.0f T.</translation>
    </message>
    <message>
        <source>%.0fh ago</source>
        <translation>vor %.0f Std.</translation>
    </message>
    <message>
        <source>%.0fm ago</source>
        <translation>vor %.0f Min.</translation>
    </message>
    <message>
        <source>%@ Team</source>
        <translation>Team %@</translation>
    </message>
    <message>
        <source>%@ sent a file</source>
        <translation>%@ hat eine Datei gesendet</translation>
    </message>
    <message>
        <source>%@ sent a form</source>
        <translation>%@ hat ein Formular gesendet</translation>
    </message>
    <message>
        <source>%@ sent a message</source>
        <translation>%@ hat eine Nachricht gesendet</translation>
    </message>
    <message>
        <source>%@ sent an image</source>
        <translation>%@ hat ein Bild gesendet</translation>
    </message>
    <message>
        <source>%ld hours ago</source>
        <translation>vor %ld Stunden</translation>
    </message>
    <message>
        <source>%ld minutes ago</source>
        <translation>vor %ld Minuten</translation>
    </message>
    <message>
        <source>1 hour ago</source>
        <translation>vor 1 Stunde</translation>
    </message>
    <message>
        <source>9+</source>
        <translation>9+</translation>
    </message>
    <message>
        <source>A virus was detected in your file and it has been rejected</source>
        <translation>In Ihrer Datei wurde ein Virus gefunden; sie wurde abgelehnt</translation>
    </message>
    <message>
        <source>An error occurred while processing the card. Try again or use a different card.</source>
        <translation>Bei der Verarbeitung der Karte ist ein Fehler aufgetreten. Versuchen Sie es erneut oder verwenden Sie eine andere Karte.</translation>
    </message>
    <message>
        <source>An error occurred while processing your action. Please try again.</source>
        <translation>Bei der Verarbeitung Ihrer Aktion ist ein Fehler aufgetreten. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Change Credit Card</source>
        <translation>Kreditkarte ändern</translation>
    </message>
    <message>
        <source>Confirm Photo</source>
        <translation>Foto bestätigen</translation>
    </message>
    <message>
        <source>Could not connect to server</source>
        <translation>Keine Verbindung zum Server</translation>
    </message>
    <message>
        <source>Could not send location</source>
        <translation>Standort konnte nicht gesendet werden</translation>
    </message>
    <message>
        <source>Create conversation</source>
        <translation>Unterhaltung beginnen</translation>
    </message>
    <message>
        <source>Delivered</source>
        <translation>Zugestellt</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Enter your credit card to send $%@ %@ securely to %@</source>
        <translation>Geben Sie Ihre Kreditkarte ein, um %3$@ sicher $%1$@ %2$@ zu senden</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Failed to create conversation</source>
        <translation>Die Unterhaltung konnte nicht begonnen werden</translation>
    </message>
    <message>
        <source>Failed to load conversation</source>
        <translation>Die Unterhaltung konnte nicht geladen werden</translation>
    </message>
    <message>
        <source>Failed to open the page</source>
        <translation>Die Seite konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>Invalid file</source>
        <translation>Ungültige Datei</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>Gerade eben</translation>
    </message>
    <message>
        <source>MMMM d, h:mm a</source>
        <translation>d. MMMM, HH:mm</translation>
    </message>
    <message>
        <source>Max file size limit exceeded %@.</source>
        <translation>Maximale Dateigröße überschritten: %@.</translation>
    </message>
    <message>
        <source>Message not delivered. Please try again later.</source>
        <translation>Nachricht nicht zugestellt. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>Message not delivered. Tap to retry.</source>
        <translation>Nachricht nicht zugestellt. Zum Wiederholen tippen.</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>Nachrichten</translation>
    </message>
    <message>
        <source>My Conversations</source>
        <translation>Meine Unterhaltungen</translation>
    </message>
    <message>
        <source>No Internet connection</source>
        <translation>Keine Internetverbindung</translation>
    </message>
    <message>
        <source>No Messages</source>
        <translation>Keine Nachrichten</translation>
    </message>
    <message>
        <source>No conversations</source>
        <translation>Keine Unterhaltungen</translation>
    </message>
    <message>
        <source>Pay Now</source>
        <translation>Jetzt bezahlen</translation>
    </message>
    <message>
        <source>Payment Completed</source>
        <translation>Zahlung abgeschlossen</translation>
    </message>
    <message>
        <source>Photo &amp; Video Library</source>
        <translation>Foto- und Videomediathek</translation>
    </message>
    <message>
        <source>Preview not available</source>
        <translation>Keine Vorschau verfügbar</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Verbindung wird wiederhergestellt …</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Antworten</translation>
    </message>
    <message>
        <source>Resend</source>
        <translation>Erneut senden</translation>
    </message>
    <message>
        <source>Retrieving history...</source>
        <translation>Verlauf wird geladen …</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>Gesehen</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Sending...</source>
        <translation>Wird gesendet …</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Share Location</source>
        <translation>Standort teilen</translation>
    </message>
    <message>
        <source>Show more...</source>
        <translation>Mehr anzeigen …</translation>
    </message>
    <message>
        <source>Take Photo</source>
        <translation>Foto aufnehmen</translation>
    </message>
    <message>
        <source>Tap to reload image</source>
        <translation>Tippen, um das Bild neu zu laden</translation>
    </message>
    <message>
        <source>Tap to view%@ image</source>
        <translation>Tippen, um das Bild%@ anzusehen</translation>
    </message>
    <message>
        <source>This is the start of your conversation with the %@ team. We'll stay in touch to help you get the most out of your app.
Feel free to leave us a message about anything that’s on your mind. We’ll get back to your questions, suggestions or anything else as soon as we can.</source>
        <translation>Dies ist der Beginn Ihrer Unterhaltung mit dem Team von %@. Wir bleiben in Kontakt, damit Sie das Beste aus Ihrer App herausholen.
Schreiben Sie uns gern eine Nachricht zu allem, was Sie beschäftigt. Wir melden uns so bald wie möglich zu Ihren Fragen, Vorschlägen und allem anderen.</translation>
    </message>
    <message>
        <source>Type a message...</source>
        <translation>Nachricht eingeben …</translation>
    </message>
    <message>
        <source>Unable to load conversations</source>
        <translation>Unterhaltungen können nicht geladen werden</translation>
    </message>
    <message>
        <source>Unsupported action type</source>
        <translation>Nicht unterstützte Aktion</translation>
    </message>
    <message>
        <source>Unsupported file type</source>
        <translation>Nicht unterstützter Dateityp</translation>
    </message>
    <message>
        <source>Unsupported message type</source>
        <translation>Nicht unterstützter Nachrichtentyp</translation>
    </message>
    <message>
        <source>Upload Document</source>
        <translation>Dokument hochladen</translation>
    </message>
    <message>
        <source>View Image</source>
        <translation>Bild ansehen</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Gestern</translation>
    </message>
    <message>
        <source>You</source>
        <translation>Sie</translation>
    </message>
    <message>
        <source>You're about to send $%@ %@ securely to %@</source>
        <translation>Sie senden %3$@ gleich sicher $%1$@ %2$@</translation>
    </message>
    <message>
        <source>hh:mm a</source>
        <translation>HH:mm</translation>
    </message>
</context>
</TS>
