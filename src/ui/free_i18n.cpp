/*
 * Holds the interface's texts in six languages and turns a language code and a key into the
 * finished text. translate() picks a table through text_table(), looks the key up, falls back to
 * English and at last to the key itself, and hands the text it found to _fill(), which puts the
 * caller's values in place of the named placeholders. The tables are constants that nothing here
 * changes after they are built. A new language needs its table, a line in text_table() and an
 * entry in LANGUAGES. A new placeholder needs the same name in each table's text and in the values
 * its caller passes.
 */
#include "ui/free_i18n.h"

#include <algorithm>

namespace tarvik::ui {

namespace {

// The keys in table order; every table holds each of them.
const TextTable EN = {
    {"language", "Language"},
    {"files", "1 · Files"},
    {"cover", "COVER ART"},
    {"audio", "AUDIO"},
    {"drop", "Drop here or click"},
    {"identity", "2 · Identity"},
    {"title", "Title"},
    {"artist", "Artist"},
    {"visualizer", "3 · Visualizer"},
    {"color", "4 · Color"},
    {"master_group", "5 · Mastering trial"},
    {"master_note",
     "Listen to a 45 s A/B sample with the Balanced profile. It is a demonstration only: it does not "
     "replace or export your project audio."},
    {"create_master", "Create master sample · 45 s"},
    {"original", "▶ Original"},
    {"master", "▶ Master"},
    {"stop", "■ Stop"},
    {"level_match", "Match loudness"},
    {"master_load", "Load a song to try mastering."},
    {"export_group", "6 · Export"},
    {"export_button", "Export Free video"},
    {"play", "▶ Play"},
    {"pause", "❚❚ Pause"},
    {"select_cover", "Select cover art"},
    {"select_audio", "Select audio"},
    {"audio_ready", "Audio ready. The trial creates 45 s without changing the project."},
    {"analysis_error", "Could not analyse audio"},
    {"export_dialog", "Export Free video"},
    {"exporting", "Elapsed: 00:00 · Calculating time remaining…"},
    {"elapsed", "Elapsed: {elapsed} · Approx. remaining: {remaining} · {percent}%"},
    {"calculating", "Elapsed: {elapsed} · Calculating time remaining…"},
    {"completed", "Completed in {elapsed}"},
    {"export_done", "Export complete"},
    {"video_created", "Video created:\n{path}"},
    {"export_error", "Export error"},
    {"export_failed", "The export could not be completed."},
    {"export_cancelled", "Export cancelled."},
    {"master_creating", "Creating temporary master sample…"},
    {"master_ready", "Sample ready. Switch Original/Master; the project keeps its original audio."},
    {"master_listening", "Listening: {target} · synchronised A/B comparison"},
    {"master_error", "Mastering error"},
    {"master_failed", "The sample could not be created."},
    {"close_export", "Export in progress"},
    {"close_export_body", "Wait for the export to finish before closing Tarvik Studio Free."},
    {"close_master", "Mastering in progress"},
    {"close_master_body", "Wait for the sample to finish before closing Tarvik Studio Free."},

    // Keyboard hints, reasons a song or cover is refused, and the end of an export.
    {"tip_play", "Play or pause (Space)"},
    {"tip_timeline", "Click to jump there · ←/→: 5 s back or on · Home: start"},
    {"tip_cover", "Choose cover art (Ctrl+O)"},
    {"tip_audio", "Choose a song (Ctrl+Shift+O)"},
    {"tip_export", "Export the video (Ctrl+E)"},
    {"tip_ab", "Switch between Original and Master (M)"},
    {"tip_cancel", "Cancel the export (Esc)"},
    {"cancel_export", "Cancel the export?"},
    {"cancel_export_body", "The export stops and its unfinished file is removed."},
    {"cancel_export_yes", "Cancel export"},
    {"cancel_export_no", "Keep exporting"},
    {"song_empty", "The file is empty (0 bytes): there is no song in it."},
    {"song_no_audio", "The file has no audio track: it is a video or another file without sound."},
    {"song_unreadable", "This is not a song file the program can read (MP3, WAV, M4A, AAC or FLAC)."},
    {"song_cut_short", "The song file is cut short: its data ends early, as after an unfinished download or copy."},
    {"cover_error", "Cover art not used"},
    {"cover_unreadable", "This image cannot be read as cover art (JPEG, PNG or WebP)."},
    {"open_folder", "Open folder"},
    {"play_video", "Play"},
    // The palette taken from the cover.
    {"from_cover", "From cover"},
    // The lyrics file and its offset.
    {"lyrics", "LYRICS (.lrc, .srt)"},
    {"select_lyrics", "Select lyrics"},
    {"lyrics_offset", "Lyrics offset"},
    {"lyrics_error", "Could not read the lyrics"},
    // Export formats.
    {"all_formats", "All three, one after another"},
};

// A key left out of this table raises no error: translate() shows the English text for it, so the
// window would mix two languages. The names inside braces are not words to translate; {remaining}
// written as {restante} would match no value and appear on screen with its braces. The "drop" text
// is the same as DROP_ZONE_DEFAULT_TEXT in the drop zone's header, which the zone shows when it is
// cleared without a message, so the two change together. The two literals of "master_note" are
// joined as they stand, which is why the first ends in a space.
const TextTable ES = {
    {"language", "Idioma"},
    {"files", "1 · Archivos"},
    {"cover", "PORTADA"},
    {"audio", "AUDIO"},
    {"drop", "Arrastra aquí o haz clic"},
    {"identity", "2 · Identidad"},
    {"title", "Título"},
    {"artist", "Artista"},
    {"visualizer", "3 · Visualizador"},
    {"color", "4 · Color"},
    {"master_group", "5 · Masterización de prueba"},
    {"master_note",
     "Escucha una muestra A/B de 45 s con el perfil Equilibrado. Es solo una demostración: no reemplaza "
     "ni exporta el audio de tu proyecto."},
    {"create_master", "Crear muestra master · 45 s"},
    {"original", "▶ Original"},
    {"master", "▶ Master"},
    {"stop", "■ Detener"},
    {"level_match", "Igualar volumen"},
    {"master_load", "Carga una canción para probar la masterización."},
    {"export_group", "6 · Exportar"},
    {"export_button", "Exportar vídeo Free"},
    {"play", "▶ Reproducir"},
    {"pause", "❚❚ Pausar"},
    {"select_cover", "Seleccionar portada"},
    {"select_audio", "Seleccionar audio"},
    {"audio_ready", "Audio listo. La prueba crea 45 s sin cambiar el proyecto."},
    {"analysis_error", "No se pudo analizar"},
    {"export_dialog", "Exportar vídeo Free"},
    {"exporting", "Transcurrido: 00:00 · Calculando tiempo restante…"},
    {"elapsed", "Transcurrido: {elapsed} · Restante aprox.: {remaining} · {percent}%"},
    {"calculating", "Transcurrido: {elapsed} · Calculando tiempo restante…"},
    {"completed", "Completado en {elapsed}"},
    {"export_done", "Exportación completada"},
    {"video_created", "Vídeo creado:\n{path}"},
    {"export_error", "Error de exportación"},
    {"export_failed", "No se pudo completar la exportación."},
    {"export_cancelled", "Exportación cancelada."},
    {"master_creating", "Creando muestra master temporal…"},
    {"master_ready", "Muestra lista. Cambia entre Original/Master; el proyecto conserva su audio original."},
    {"master_listening", "Escuchando: {target} · comparación A/B sincronizada"},
    {"master_error", "Error de masterización"},
    {"master_failed", "No se pudo crear la muestra."},
    {"close_export", "Exportación en curso"},
    {"close_export_body", "Espera a que termine la exportación antes de cerrar Tarvik Studio Free."},
    {"close_master", "Masterización en curso"},
    {"close_master_body", "Espera a que termine la muestra antes de cerrar Tarvik Studio Free."},

    // Keyboard hints, reasons a song or cover is refused, and the end of an export.
    {"tip_play", "Reproducir o pausar (Espacio)"},
    {"tip_timeline", "Haz clic para saltar ahí · ←/→: 5 s atrás o adelante · Inicio: principio"},
    {"tip_cover", "Elegir portada (Ctrl+O)"},
    {"tip_audio", "Elegir canción (Ctrl+Mayús+O)"},
    {"tip_export", "Exportar el vídeo (Ctrl+E)"},
    {"tip_ab", "Cambiar entre Original y Master (M)"},
    {"tip_cancel", "Cancelar la exportación (Esc)"},
    {"cancel_export", "¿Cancelar la exportación?"},
    {"cancel_export_body", "La exportación se detiene y se borra el archivo sin terminar."},
    {"cancel_export_yes", "Cancelar exportación"},
    {"cancel_export_no", "Seguir exportando"},
    {"song_empty", "El archivo está vacío (0 bytes): no contiene ninguna canción."},
    {"song_no_audio", "El archivo no tiene pista de audio: es un vídeo u otro archivo sin sonido."},
    {"song_unreadable", "No es un archivo de canción que el programa pueda leer (MP3, WAV, M4A, AAC o FLAC)."},
    {"song_cut_short", "El archivo de la canción está cortado: sus datos terminan antes de tiempo, como tras una descarga o copia sin terminar."},
    {"cover_error", "Portada no usada"},
    {"cover_unreadable", "Esta imagen no se puede leer como portada (JPEG, PNG o WebP)."},
    {"open_folder", "Abrir carpeta"},
    {"play_video", "Reproducir"},
    // The palette taken from the cover.
    {"from_cover", "De la portada"},
    // The lyrics file and its offset.
    {"lyrics", "LETRA (.lrc, .srt)"},
    {"select_lyrics", "Seleccionar letra"},
    {"lyrics_offset", "Desfase de la letra"},
    {"lyrics_error", "No se pudo leer la letra"},
    // Export formats.
    {"all_formats", "Los tres, uno tras otro"},
};

// Placeholders are found by name and not by position, so a translation may put {elapsed},
// {remaining} and {percent} in whatever order its grammar wants. "exporting" has no placeholder:
// it is the "calculating" text with 00:00 written in, here as in the other tables, so a new
// wording of one belongs in both. The hints name the keys as a German keyboard labels them (Strg,
// Umschalt, Leertaste, Pos1); the words are display text and bind no shortcut, so a changed
// shortcut has to be changed in each table by hand.
const TextTable DE = {
    {"language", "Sprache"},
    {"files", "1 · Dateien"},
    {"cover", "COVER"},
    {"audio", "AUDIO"},
    {"drop", "Hier ablegen oder klicken"},
    {"identity", "2 · Identität"},
    {"title", "Titel"},
    {"artist", "Künstler"},
    {"visualizer", "3 · Visualizer"},
    {"color", "4 · Farbe"},
    {"master_group", "5 · Mastering-Test"},
    {"master_note",
     "Hör dir ein 45-s-A/B-Beispiel mit dem Profil Ausgewogen an. Es dient nur zur Demonstration: Es "
     "ersetzt oder exportiert das Audio deines Projekts nicht."},
    {"create_master", "Master-Beispiel erstellen · 45 s"},
    {"original", "▶ Original"},
    {"master", "▶ Master"},
    {"stop", "■ Stopp"},
    {"level_match", "Lautstärke angleichen"},
    {"master_load", "Lade einen Song, um das Mastering zu testen."},
    {"export_group", "6 · Export"},
    {"export_button", "Free-Video exportieren"},
    {"play", "▶ Abspielen"},
    {"pause", "❚❚ Pause"},
    {"select_cover", "Cover auswählen"},
    {"select_audio", "Audio auswählen"},
    {"audio_ready", "Audio bereit. Der Test erstellt 45 s, ohne das Projekt zu ändern."},
    {"analysis_error", "Audio konnte nicht analysiert werden"},
    {"export_dialog", "Free-Video exportieren"},
    {"exporting", "Vergangen: 00:00 · Restzeit wird berechnet…"},
    {"elapsed", "Vergangen: {elapsed} · Restzeit ca.: {remaining} · {percent}%"},
    {"calculating", "Vergangen: {elapsed} · Restzeit wird berechnet…"},
    {"completed", "Fertig in {elapsed}"},
    {"export_done", "Export abgeschlossen"},
    {"video_created", "Video erstellt:\n{path}"},
    {"export_error", "Exportfehler"},
    {"export_failed", "Der Export konnte nicht abgeschlossen werden."},
    {"export_cancelled", "Export abgebrochen."},
    {"master_creating", "Temporäres Master-Beispiel wird erstellt…"},
    {"master_ready",
     "Beispiel bereit. Wechsle zwischen Original/Master; das Projekt behält sein Original-Audio."},
    {"master_listening", "Wiedergabe: {target} · synchronisierter A/B-Vergleich"},
    {"master_error", "Mastering-Fehler"},
    {"master_failed", "Das Beispiel konnte nicht erstellt werden."},
    {"close_export", "Export läuft"},
    {"close_export_body", "Warte vor dem Schließen auf das Ende des Exports."},
    {"close_master", "Mastering läuft"},
    {"close_master_body", "Warte vor dem Schließen auf das Ende des Beispiels."},

    // Keyboard hints, reasons a song or cover is refused, and the end of an export.
    {"tip_play", "Abspielen oder pausieren (Leertaste)"},
    {"tip_timeline", "Klicken springt dorthin · ←/→: 5 s zurück oder vor · Pos1: Anfang"},
    {"tip_cover", "Titelbild wählen (Strg+O)"},
    {"tip_audio", "Song wählen (Strg+Umschalt+O)"},
    {"tip_export", "Video exportieren (Strg+E)"},
    {"tip_ab", "Zwischen Original und Master wechseln (M)"},
    {"tip_cancel", "Export abbrechen (Esc)"},
    {"cancel_export", "Export abbrechen?"},
    {"cancel_export_body", "Der Export hält an und die unfertige Datei wird entfernt."},
    {"cancel_export_yes", "Export abbrechen"},
    {"cancel_export_no", "Weiter exportieren"},
    {"song_empty", "Die Datei ist leer (0 Byte): Sie enthält keinen Song."},
    {"song_no_audio", "Die Datei hat keine Tonspur: Sie ist ein Video oder eine andere Datei ohne Ton."},
    {"song_unreadable", "Das ist keine Song-Datei, die das Programm lesen kann (MP3, WAV, M4A, AAC oder FLAC)."},
    {"song_cut_short", "Die Song-Datei ist abgeschnitten: Ihre Daten enden zu früh, wie nach einem unvollständigen Download oder einer unvollständigen Kopie."},
    {"cover_error", "Titelbild nicht verwendet"},
    {"cover_unreadable", "Dieses Bild kann nicht als Titelbild gelesen werden (JPEG, PNG oder WebP)."},
    {"open_folder", "Ordner öffnen"},
    {"play_video", "Abspielen"},
    // The palette taken from the cover.
    {"from_cover", "Aus dem Cover"},
    // The lyrics file and its offset.
    {"lyrics", "LIEDTEXT (.lrc, .srt)"},
    {"select_lyrics", "Liedtext auswählen"},
    {"lyrics_offset", "Versatz des Liedtexts"},
    {"lyrics_error", "Liedtext konnte nicht gelesen werden"},
    // Export formats.
    {"all_formats", "Alle drei nacheinander"},
};

// The typographic apostrophe and the accented letters take more than one byte in UTF-8: "L’export"
// is 8 characters but 10 bytes. Offsets and lengths taken from these texts are therefore byte
// counts, and a text must be cut at a known ASCII character, as _fill() does at braces, and not
// after a number of characters. French also sets a space before a colon, a semicolon and a
// question mark, so "Écoulé : {elapsed}" keeps one that the English text does not have.
const TextTable FR = {
    {"language", "Langue"},
    {"files", "1 · Fichiers"},
    {"cover", "POCHETTE"},
    {"audio", "AUDIO"},
    {"drop", "Déposez ici ou cliquez"},
    {"identity", "2 · Identité"},
    {"title", "Titre"},
    {"artist", "Artiste"},
    {"visualizer", "3 · Visualiseur"},
    {"color", "4 · Couleur"},
    {"master_group", "5 · Essai de mastering"},
    {"master_note",
     "Écoutez un extrait A/B de 45 s avec le profil Équilibré. Ce n’est qu’une démonstration : il ne "
     "remplace ni n’exporte l’audio de votre projet."},
    {"create_master", "Créer un extrait masterisé · 45 s"},
    {"original", "▶ Original"},
    {"master", "▶ Master"},
    {"stop", "■ Arrêt"},
    {"level_match", "Égaliser le volume"},
    {"master_load", "Chargez un morceau pour essayer le mastering."},
    {"export_group", "6 · Export"},
    {"export_button", "Exporter la vidéo Free"},
    {"play", "▶ Lecture"},
    {"pause", "❚❚ Pause"},
    {"select_cover", "Choisir la pochette"},
    {"select_audio", "Choisir l’audio"},
    {"audio_ready", "Audio prêt. L’essai crée 45 s sans modifier le projet."},
    {"analysis_error", "Analyse audio impossible"},
    {"export_dialog", "Exporter la vidéo Free"},
    {"exporting", "Écoulé : 00:00 · Calcul du temps restant…"},
    {"elapsed", "Écoulé : {elapsed} · Restant env. : {remaining} · {percent}%"},
    {"calculating", "Écoulé : {elapsed} · Calcul du temps restant…"},
    {"completed", "Terminé en {elapsed}"},
    {"export_done", "Export terminé"},
    {"video_created", "Vidéo créée :\n{path}"},
    {"export_error", "Erreur d’export"},
    {"export_failed", "L’export n’a pas pu être terminé."},
    {"export_cancelled", "Export annulé."},
    {"master_creating", "Création de l’extrait masterisé temporaire…"},
    {"master_ready", "Extrait prêt. Basculez Original/Master ; le projet garde son audio d’origine."},
    {"master_listening", "Écoute : {target} · comparaison A/B synchronisée"},
    {"master_error", "Erreur de mastering"},
    {"master_failed", "L’extrait n’a pas pu être créé."},
    {"close_export", "Export en cours"},
    {"close_export_body", "Attendez la fin de l’export avant de fermer Tarvik Studio Free."},
    {"close_master", "Mastering en cours"},
    {"close_master_body", "Attendez la fin de l’extrait avant de fermer Tarvik Studio Free."},

    // Keyboard hints, reasons a song or cover is refused, and the end of an export.
    {"tip_play", "Lecture ou pause (Espace)"},
    {"tip_timeline", "Cliquez pour y aller · ←/→ : 5 s en arrière ou en avant · Début : au commencement"},
    {"tip_cover", "Choisir la pochette (Ctrl+O)"},
    {"tip_audio", "Choisir un morceau (Ctrl+Maj+O)"},
    {"tip_export", "Exporter la vidéo (Ctrl+E)"},
    {"tip_ab", "Basculer entre Original et Master (M)"},
    {"tip_cancel", "Annuler l’export (Échap)"},
    {"cancel_export", "Annuler l’export ?"},
    {"cancel_export_body", "L’export s’arrête et son fichier inachevé est supprimé."},
    {"cancel_export_yes", "Annuler l’export"},
    {"cancel_export_no", "Continuer l’export"},
    {"song_empty", "Le fichier est vide (0 octet) : il ne contient aucun morceau."},
    {"song_no_audio", "Le fichier n’a pas de piste audio : c’est une vidéo ou un autre fichier sans son."},
    {"song_unreadable", "Ce n’est pas un fichier audio que le programme sait lire (MP3, WAV, M4A, AAC ou FLAC)."},
    {"song_cut_short", "Le fichier du morceau est tronqué : ses données s’arrêtent trop tôt, comme après un téléchargement ou une copie inachevés."},
    {"cover_error", "Pochette non utilisée"},
    {"cover_unreadable", "Cette image ne peut pas être lue comme pochette (JPEG, PNG ou WebP)."},
    {"open_folder", "Ouvrir le dossier"},
    {"play_video", "Lire"},
    // The palette taken from the cover.
    {"from_cover", "De la pochette"},
    // The lyrics file and its offset.
    {"lyrics", "PAROLES (.lrc, .srt)"},
    {"select_lyrics", "Choisir les paroles"},
    {"lyrics_offset", "Décalage des paroles"},
    {"lyrics_error", "Impossible de lire les paroles"},
    // Export formats.
    {"all_formats", "Les trois, l’un après l’autre"},
};

// The names of the two versions are repeated inside other texts: "Originale" and "Master" label
// the buttons and return in "master_ready" and "tip_ab". Renaming a button means changing those
// texts too, or they would tell the user to switch to something the window does not show. The same
// holds for the other tables. The percent sign after {percent} is part of the text, while the
// export's time text passes the bare number, so a value that brought its own sign would show two.
const TextTable IT = {
    {"language", "Lingua"},
    {"files", "1 · File"},
    {"cover", "COPERTINA"},
    {"audio", "AUDIO"},
    {"drop", "Trascina qui o fai clic"},
    {"identity", "2 · Identità"},
    {"title", "Titolo"},
    {"artist", "Artista"},
    {"visualizer", "3 · Visualizzatore"},
    {"color", "4 · Colore"},
    {"master_group", "5 · Prova mastering"},
    {"master_note",
     "Ascolta un campione A/B di 45 s con il profilo Bilanciato. È solo una dimostrazione: non sostituisce "
     "né esporta l’audio del tuo progetto."},
    {"create_master", "Crea campione master · 45 s"},
    {"original", "▶ Originale"},
    {"master", "▶ Master"},
    {"stop", "■ Stop"},
    {"level_match", "Pareggia il volume"},
    {"master_load", "Carica un brano per provare il mastering."},
    {"export_group", "6 · Esporta"},
    {"export_button", "Esporta video Free"},
    {"play", "▶ Riproduci"},
    {"pause", "❚❚ Pausa"},
    {"select_cover", "Seleziona la copertina"},
    {"select_audio", "Seleziona l’audio"},
    {"audio_ready", "Audio pronto. La prova crea 45 s senza modificare il progetto."},
    {"analysis_error", "Impossibile analizzare l’audio"},
    {"export_dialog", "Esporta video Free"},
    {"exporting", "Trascorso: 00:00 · Calcolo tempo rimanente…"},
    {"elapsed", "Trascorso: {elapsed} · Rimanente circa: {remaining} · {percent}%"},
    {"calculating", "Trascorso: {elapsed} · Calcolo tempo rimanente…"},
    {"completed", "Completato in {elapsed}"},
    {"export_done", "Esportazione completata"},
    {"video_created", "Video creato:\n{path}"},
    {"export_error", "Errore di esportazione"},
    {"export_failed", "Impossibile completare l’esportazione."},
    {"export_cancelled", "Esportazione annullata."},
    {"master_creating", "Creazione del campione master temporaneo…"},
    {"master_ready", "Campione pronto. Alterna Originale/Master; il progetto mantiene l’audio originale."},
    {"master_listening", "Ascolto: {target} · confronto A/B sincronizzato"},
    {"master_error", "Errore di mastering"},
    {"master_failed", "Impossibile creare il campione."},
    {"close_export", "Esportazione in corso"},
    {"close_export_body", "Attendi la fine dell’esportazione prima di chiudere."},
    {"close_master", "Mastering in corso"},
    {"close_master_body", "Attendi la fine del campione prima di chiudere."},

    // Keyboard hints, reasons a song or cover is refused, and the end of an export.
    {"tip_play", "Riproduci o metti in pausa (Spazio)"},
    {"tip_timeline", "Fai clic per saltare lì · ←/→: 5 s indietro o avanti · Home: inizio"},
    {"tip_cover", "Scegli la copertina (Ctrl+O)"},
    {"tip_audio", "Scegli un brano (Ctrl+Maiusc+O)"},
    {"tip_export", "Esporta il video (Ctrl+E)"},
    {"tip_ab", "Passa tra Originale e Master (M)"},
    {"tip_cancel", "Annulla l’esportazione (Esc)"},
    {"cancel_export", "Annullare l’esportazione?"},
    {"cancel_export_body", "L’esportazione si ferma e il file incompleto viene rimosso."},
    {"cancel_export_yes", "Annulla esportazione"},
    {"cancel_export_no", "Continua a esportare"},
    {"song_empty", "Il file è vuoto (0 byte): non contiene alcun brano."},
    {"song_no_audio", "Il file non ha una traccia audio: è un video o un altro file senza suono."},
    {"song_unreadable", "Non è un file audio che il programma sa leggere (MP3, WAV, M4A, AAC o FLAC)."},
    {"song_cut_short", "Il file del brano è troncato: i suoi dati finiscono prima del previsto, come dopo un download o una copia incompleti."},
    {"cover_error", "Copertina non usata"},
    {"cover_unreadable", "Questa immagine non si può leggere come copertina (JPEG, PNG o WebP)."},
    {"open_folder", "Apri cartella"},
    {"play_video", "Riproduci"},
    // The palette taken from the cover.
    {"from_cover", "Dalla copertina"},
    // The lyrics file and its offset.
    {"lyrics", "TESTO (.lrc, .srt)"},
    {"select_lyrics", "Seleziona il testo"},
    {"lyrics_offset", "Sfasamento del testo"},
    {"lyrics_error", "Impossibile leggere il testo"},
    // Export formats.
    {"all_formats", "Tutti e tre, uno dopo l’altro"},
};

// The punctuation is full-width, but the braces around placeholder names have to stay the ASCII
// ones, because _fill() searches for exactly those bytes; a full-width brace would be shown as
// ordinary text and its value would never be put in. No space is needed around a placeholder: in
// "已完成，用时 {elapsed}" the one before the brace is there for looks. The curly quotation marks in
// "master_note" are ordinary characters of the literal and need no escaping, unlike the straight
// ones. The text is in simplified characters, and "zh" is the one code that selects it.
const TextTable ZH = {
    {"language", "语言"},
    {"files", "1 · 文件"},
    {"cover", "封面"},
    {"audio", "音频"},
    {"drop", "拖到此处或点击选择"},
    {"identity", "2 · 信息"},
    {"title", "标题"},
    {"artist", "艺术家"},
    {"visualizer", "3 · 可视化"},
    {"color", "4 · 颜色"},
    {"master_group", "5 · 母带试听"},
    {"master_note", "使用“均衡”配置试听 45 秒 A/B 样本。仅供演示：不会替换或导出你的项目音频。"},
    {"create_master", "创建母带样本 · 45 秒"},
    {"original", "▶ 原音"},
    {"master", "▶ 母带"},
    {"stop", "■ 停止"},
    {"level_match", "音量匹配"},
    {"master_load", "载入歌曲以试用母带处理。"},
    {"export_group", "6 · 导出"},
    {"export_button", "导出 Free 视频"},
    {"play", "▶ 播放"},
    {"pause", "❚❚ 暂停"},
    {"select_cover", "选择封面"},
    {"select_audio", "选择音频"},
    {"audio_ready", "音频已就绪。试听会生成 45 秒样本，不会更改项目。"},
    {"analysis_error", "无法分析音频"},
    {"export_dialog", "导出 Free 视频"},
    {"exporting", "已用时：00:00 · 正在计算剩余时间…"},
    {"elapsed", "已用时：{elapsed} · 预计剩余：{remaining} · {percent}%"},
    {"calculating", "已用时：{elapsed} · 正在计算剩余时间…"},
    {"completed", "已完成，用时 {elapsed}"},
    {"export_done", "导出完成"},
    {"video_created", "视频已创建：\n{path}"},
    {"export_error", "导出错误"},
    {"export_failed", "无法完成导出。"},
    {"export_cancelled", "导出已取消。"},
    {"master_creating", "正在创建临时母带样本…"},
    {"master_ready", "样本已就绪。切换原音/母带；项目保留原始音频。"},
    {"master_listening", "正在试听：{target} · A/B 已同步"},
    {"master_error", "母带处理错误"},
    {"master_failed", "无法创建样本。"},
    {"close_export", "正在导出"},
    {"close_export_body", "请等待导出完成后再关闭 Tarvik Studio Free。"},
    {"close_master", "正在处理母带"},
    {"close_master_body", "请等待样本完成后再关闭 Tarvik Studio Free。"},

    // Keyboard hints, reasons a song or cover is refused, and the end of an export.
    {"tip_play", "播放或暂停（空格键）"},
    {"tip_timeline", "点击即跳转 · ←/→：后退或前进 5 秒 · Home：回到开头"},
    {"tip_cover", "选择封面（Ctrl+O）"},
    {"tip_audio", "选择歌曲（Ctrl+Shift+O）"},
    {"tip_export", "导出视频（Ctrl+E）"},
    {"tip_ab", "在原音和母带之间切换（M）"},
    {"tip_cancel", "取消导出（Esc）"},
    {"cancel_export", "取消导出？"},
    {"cancel_export_body", "导出将停止，未完成的文件会被删除。"},
    {"cancel_export_yes", "取消导出"},
    {"cancel_export_no", "继续导出"},
    {"song_empty", "文件是空的（0 字节）：其中没有歌曲。"},
    {"song_no_audio", "文件没有音轨：它是视频或其他没有声音的文件。"},
    {"song_unreadable", "这不是本程序能读取的歌曲文件（MP3、WAV、M4A、AAC 或 FLAC）。"},
    {"song_cut_short", "歌曲文件不完整：数据提前结束，像是下载或复制未完成。"},
    {"cover_error", "未使用封面"},
    {"cover_unreadable", "无法将此图像读取为封面（JPEG、PNG 或 WebP）。"},
    {"open_folder", "打开文件夹"},
    {"play_video", "播放"},
    // The palette taken from the cover.
    {"from_cover", "取自封面"},
    // The lyrics file and its offset.
    {"lyrics", "歌词 (.lrc, .srt)"},
    {"select_lyrics", "选择歌词"},
    {"lyrics_offset", "歌词偏移"},
    {"lyrics_error", "无法读取歌词"},
    // Export formats.
    {"all_formats", "三种格式，依次导出"},
};

// Replaces each "{name}" whose name has a value in one pass, so a value's own braces stay as they are.
QString _fill(std::string_view text, const TextValues& values) {
    // The search runs over the source text and never over what has been written, which is how a
    // song path such as "/music/{elapsed}/a.mp4" passes through "video_created" untouched. At the
    // top of each round, `out` holds the result for the bytes before `i`, and the bytes from `i`
    // on are still to be handled. Each round that does not leave the loop moves `i` past at least
    // one opening brace, so the loop ends.
    QString out;
    std::size_t i = 0;
    while (i < text.size()) {
        // Searching single bytes is sound in UTF-8, where the bytes of a multi-byte character all
        // lie above the ASCII range. A brace found here is a real brace, and a cut beside it
        // cannot split a character.
        const std::size_t open = text.find('{', i);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find('}', open + 1);
        // An opening brace with no closing one after it is not an error. Nothing from `i` on has
        // been written yet, so leaving here lets the last append copy the rest as it stands: "a
        // {b" comes out as "a {b".
        if (close == std::string_view::npos) break;
        // The length is passed because a piece of a string_view does not end in a zero byte;
        // without it fromUtf8() would read on to the end of the whole text. When the brace stands
        // right at `i` the length is 0 and nothing is added.
        out += QString::fromUtf8(text.data() + i, qsizetype(open - i));
        // In "Completed in {elapsed}" the braces are at 13 and 21, so the name starts at 14 and
        // has 21 - 13 - 1 = 7 bytes, "elapsed". An empty pair of braces gives an empty name.
        const std::string_view name = text.substr(open + 1, close - open - 1);
        // The match is exact, case included, and the first value of a name wins if the caller
        // passes it twice. A value whose name is not in the text is ignored.
        const auto value =
            std::find_if(values.begin(), values.end(), [&](const TextValue& v) { return v.name == name; });
        if (value != values.end()) {
            out += value->value;
            // Goes on after the closing brace; in the example above that is 22, the end of the
            // text, which also ends the loop.
            i = close + 1;
        } else {
            // An unknown name gives up just its opening brace, not the whole span up to the
            // closing one, because a real placeholder may begin inside that span. In "{a{elapsed}"
            // the first round reads the name "a{elapsed", finds no value, writes the brace and
            // goes on at 1; the second round writes "a" and then the value of "elapsed". Skipping
            // to the closing brace would lose that value. A wholly unknown "{x}" comes out
            // unchanged, which makes a misspelt name visible on screen.
            out += QLatin1Char('{');
            i = open + 1;
        }
    }
    // Adds whatever follows the last placeholder, or the whole text when it has none. After a
    // placeholder that closes the text, `i` equals the size and the added piece is empty.
    out += QString::fromUtf8(text.data() + i, qsizetype(text.size() - i));
    return out;
}

}  // namespace

// Compares the code with the LANGUAGES list and does not look at the tables. The list and the
// choices in text_table() are kept apart, so a code added to the list alone would pass here while
// translate() still answered it in English.
bool is_language(std::string_view code) {
    return std::any_of(LANGUAGES.begin(), LANGUAGES.end(), [&](const Language& l) { return l.code == code; });
}

// Matches the exact lower-case code: "DE" or "de-AT" finds no table, so a locale name has to be
// cut down to its language before it comes here. The tables live as long as the program, so the
// caller may keep the pointer and must not delete it.
const TextTable* text_table(std::string_view language) {
    if (language == "en") return &EN;
    if (language == "es") return &ES;
    if (language == "de") return &DE;
    if (language == "fr") return &FR;
    if (language == "it") return &IT;
    if (language == "zh") return &ZH;
    // Null lets a caller tell an unknown language from a known one; translate() turns it into
    // English itself, while other callers have to test for it before use.
    return nullptr;
}

// Gives some text whatever it is passed, so a widget's label can be set without a check. With
// "fr", "completed" and an elapsed value of "01:05" it finds "Terminé en {elapsed}" and returns
// "Terminé en 01:05". With an unknown language the same call returns "Completed in 01:05".
// Placeholders for which no value was passed stay in the result with their braces.
QString translate(std::string_view language, std::string_view key, const TextValues& values) {
    const TextTable* table = text_table(language);
    if (table == nullptr) table = &EN;
    auto found = table->find(key);
    if (found == table->end()) {
        // `found` now points into EN and no longer into `table`, so it has to be compared with
        // EN's own end; iterators of two containers must not be compared. When `table` is already
        // EN this repeats the same miss and goes straight on to the key.
        found = EN.find(key);
        // The key itself is shown, so a misspelt one can be recognised in the window. It is
        // returned without passing through _fill(), as it is a name and not a text with
        // placeholders.
        if (found == EN.end()) return QString::fromUtf8(key.data(), qsizetype(key.size()));
    }
    // Filling comes after the fallback, so an English text standing in for a missing one gets its
    // values in the same way.
    return _fill(found->second, values);
}

}  // namespace tarvik::ui
