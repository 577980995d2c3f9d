#pragma once

#include <QString>

// Every text the program shows on its status line, and the fixed names it builds paths from.
// They are used exactly as they stand: accents, spacing and capitals included.
namespace conwav::msg {

inline const QString DossierExiste
    = QStringLiteral("Un dossier ConWav existe déjà. Sauvegardez-le");
inline const QString PeripheriqueIndisponible = QStringLiteral("Périphérique indisponible");
inline const QString SelectionnezPistes = QStringLiteral("Sélectionnez les pistes à extraire");
inline const QString EvaluationEnCours = QStringLiteral("Evaluation en cours");
inline const QString TailleAvant
    = QStringLiteral("Taille mémoire approximative des fichiers résultants: ");
inline const QString TailleApres = QStringLiteral(" Mo");
// The first status of a conversion starts with a lower-case letter, the per-track one does not.
inline const QString ConversionDebut = QStringLiteral("conversion en cours");
inline const QString ConversionPiste = QStringLiteral("Conversion en cours: ");
inline const QString ErreurLecture = QStringLiteral("Erreur de lecture: ");
inline const QString ConversionTerminee = QStringLiteral("Conversion terminée. Résultat en ");
// The end of a conversion in which some copies failed: "Conversion terminée, 1 fichier non copié.
// Résultat en " or "Conversion terminée, 2 fichiers non copiés. Résultat en ".
inline QString conversionTerminee(int notCopied)
{
    if (notCopied <= 0)
        return ConversionTerminee;
    if (notCopied == 1)
        return QStringLiteral("Conversion terminée, 1 fichier non copié. Résultat en ");
    return QStringLiteral("Conversion terminée, %1 fichiers non copiés. Résultat en ")
        .arg(notCopied);
}
inline const QString Audition = QStringLiteral("Audition du fichier: ");
inline const QString RienAEcouter = QStringLiteral("Il n'y a rien à écouter!");
inline const QString ImpossibleDeJouer = QStringLiteral("Anomalie. Impossible de jouer");
// An action cut short by a failure its handler did not expect; the log says which.
inline const QString Anomalie = QStringLiteral("Anomalie. Opération interrompue");

// What a screen reader is told when the selection changes ("Piste02.cda ajoutée à la
// sélection"); never shown.
inline const QString AjouteeSelection = QStringLiteral(" ajoutée à la sélection");
inline const QString RetireeSelection = QStringLiteral(" retirée de la sélection");

// Why a drive cannot be read, for standard error (the status line only says
// "Périphérique indisponible"): "conwav : lecteur E: (/home/moi/album.cue) refusé : la feuille ne
// nomme aucun fichier (FILE)".
inline QString refus(const QString& drive, const QString& file, const QString& reason)
{
    const QString what = file.isEmpty() ? drive : drive + QStringLiteral(" (") + file + u')';
    return QStringLiteral("conwav : lecteur %1 refusé : %2").arg(what, reason);
}

// Why a file dropped on the window gives no drive; shown in the drive list's tooltip.
inline QString niDossierNiImage(const QString& path)
{
    return QStringLiteral("« %1 » n'est ni un dossier ni une image de disque (.cue, .toc, .nrg)")
        .arg(path);
}
inline QString plusDeLettre(const QString& path)
{
    return QStringLiteral("plus de lettre libre pour « %1 »").arg(path);
}

} // namespace conwav::msg

namespace conwav::names {

inline const QString TrackPattern = QStringLiteral("*.cda;*.CDA");
inline const QString DefaultDrive = QStringLiteral("E:");
// Created at start-up in this spelling; the conversion writes to it in the other one. Both name the
// same folder, since drive paths are matched without regard to case.
inline const QString OutputFolderToCreate = QStringLiteral("c:\\windows\\temp\\ConWav");
inline const QString OutputFolder = QStringLiteral("C:\\Windows\\Temp\\ConWav");
inline const QString OutputPrefix = QStringLiteral("C:\\Windows\\Temp\\ConWav\\");
inline const QString InstructionsDocument = QStringLiteral("\\Modop.txt");
inline const QString HelpDocument = QStringLiteral("\\Lisez.moi");

} // namespace conwav::names
