/*
 * Sorts the arguments into a CommandLine and holds the French texts shown for help, version and
 * usage. Parsing first collects options, paths and unknown arguments in one loop, then refuses
 * combinations that contradict each other, so the order of the options rarely matters. A separate
 * helper picks a drive letter from the number of optical drives and the letters already mapped.
 */
#include "app/commandline.h"

#include "platform/floor/imagekinds.h"

#include <algorithm>

namespace conwav {

// Writes into `out` as it goes and relies on its default values, above all the Run action. When a
// message is returned, `out` may be half filled, so the result has to be tested before `out` is
// used.
QString parseCommandLine(const QStringList& arguments, CommandLine& out)
{
    bool optionsEnded = false;
    QStringList paths;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // An empty argument has no leading dash and counts as a path, refused further down as an
        // empty one. A lone "-" has one, matches no option and ends among the unknown arguments.
        if (optionsEnded || !argument.startsWith(u'-')) {
            paths.append(argument);
        } else if (argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            // Help replaces whatever action was set, and the other options never replace it:
            // "--version --help" and "--help --version" both show the help. Version in turn wins
            // over Check, which only replaces Run.
            out.action = CommandLine::Action::Help;
        } else if (argument == QStringLiteral("--version")) {
            if (out.action != CommandLine::Action::Help)
                out.action = CommandLine::Action::Version;
        } else if (argument == QStringLiteral("--demo")) {
            out.demo = true;
        } else if (argument == QStringLiteral("--accuraterip")) {
            out.accuraterip = true;
        } else if (argument == QStringLiteral("--check")) {
            // This is found inside the loop, so "--help --check" is refused too, although help was
            // already chosen.
            if (i + 1 >= arguments.size())
                return QStringLiteral("conwav : --check sans disque à vérifier");
            if (out.action == CommandLine::Action::Run)
                out.action = CommandLine::Action::Check;
            // The next argument is taken whatever it looks like, even with a leading dash, and the
            // increment keeps the loop from reading it again. A repeated --check keeps the last
            // source.
            out.checkSource = arguments.at(++i);
        } else {
            // A --drive with nothing after it is stored alone, and parseDriveArguments then
            // reports the missing value.
            out.driveArguments.append(argument);
            // The folder after a lone --drive is its value, not a path of its own.
            if (argument == QStringLiteral("--drive") && i + 1 < arguments.size())
                out.driveArguments.append(arguments.at(++i));
        }
    }
    // Check is settled before the rules for Run, since its source is in checkSource and any bare
    // path is one disc too many. Drive arguments are allowed, as they may define the letter to
    // check.
    if (out.action == CommandLine::Action::Check) {
        if (!paths.isEmpty() || out.demo)
            return QStringLiteral("conwav : --check vérifie un seul disque, sans autre disque à "
                                  "ouvrir");
        if (out.checkSource.isEmpty())
            return QStringLiteral("conwav : chemin vide");
        return QString();
    }
    // Help and Version skip the rules below: "--help a.cue b.cue" still shows the help.
    if (out.action != CommandLine::Action::Run)
        return QString();
    if (paths.size() > 1)
        return QStringLiteral("conwav : un seul disque à ouvrir, « %1 » et « %2 » donnés")
            .arg(paths.at(0), paths.at(1));
    if (!paths.isEmpty() && out.demo)
        return QStringLiteral("conwav : --demo ou « %1 », pas les deux").arg(paths.at(0));
    // At most one path is left here, and --demo was not given with it. With no path, out.path
    // stays as it was.
    if (!paths.isEmpty()) {
        if (paths.at(0).isEmpty())
            return QStringLiteral("conwav : chemin vide");
        out.path = paths.at(0);
    }
    return QString();
}

QString versionText()
{
    // The preprocessor joins the two literals, so CONWAV_VERSION has to be defined as a quoted
    // string.
    return QStringLiteral("conwav " CONWAV_VERSION);
}

QString usageText()
{
    return QStringLiteral("usage : conwav [--drive X:=DOSSIER]... [--demo | IMAGE | DOSSIER]\n"
                          "        conwav [--drive X:=CHEMIN]... [--accuraterip] --check DISQUE\n"
                          "Aide : conwav --help");
}

QString helpText()
{
    // The text is a template whose %1 receives the list of image extensions, so a per cent sign
    // followed by a digit must not be added as plain text. The exit statuses and letters described
    // here are not derived from the code: a change to runCheck's statuses or to the first optical
    // letter has to be repeated by hand.
    return QStringLiteral(
        "usage : conwav [OPTION]... [IMAGE | DOSSIER]\n"
        "        conwav [--drive X:=CHEMIN]... [--accuraterip] --check DISQUE\n"
        "\n"
        "Conversion de CDAudio en Wav : copie les pistes d'un CD audio, ou d'une image de\n"
        "disque, en fichiers WAV dans la qualité choisie (mono ou stéréo, 8 ou 16 bits,\n"
        "11025, 22050 ou 44100 Hz).\n"
        "\n"
        "Options :\n"
        "  --drive X:=CHEMIN  donne la lettre X: à un dossier ou à une image de disque\n"
        "                     (%1), à la place de ce qui l'avait ;\n"
        "                     peut être répété\n"
        "  --drive X:=CHEMIN,offset=N\n"
        "                     de même, en corrigeant le décalage de lecture du lecteur\n"
        "                     de N échantillons (par exemple E:=/dev/sr0,offset=+6)\n"
        "  --demo             ouvre le disque de démonstration, comme IMAGE\n"
        "  IMAGE | DOSSIER    ouvre une image de disque ou un dossier sur la première lettre\n"
        "                     libre à partir de E: et choisit ce lecteur au démarrage\n"
        "  --check DISQUE     lit le disque (un lecteur /dev/sr0, une image, ou une\n"
        "                     lettre E:), affiche sa table des matières, ses identifiants\n"
        "                     et les sommes de chaque piste vérifiées auprès de la base\n"
        "                     AccurateRip, et quitte (voir Vérification, plus bas)\n"
        "  --accuraterip      permet de demander la base AccurateRip par le réseau\n"
        "  --help             affiche cette aide et quitte\n"
        "  --version          affiche la version et quitte\n"
        "\n"
        "Lettres de lecteur :\n"
        "  C:                 le système de fichiers racine /\n"
        "  E:, F:, ...        les lecteurs optiques, dans l'ordre des périphériques\n"
        "  D: et les autres   les autres volumes montés : clés USB, /media,\n"
        "                     /run/media/UTILISATEUR, /mnt\n"
        "\n"
        "Fichiers WAV :\n"
        "  Ils sont écrits dans le dossier ConWav du dossier temporaire : $TMPDIR/ConWav,\n"
        "  ou /tmp/ConWav quand TMPDIR n'est pas défini (le programme l'appelle\n"
        "  C:\\Windows\\Temp\\ConWav). Copiez-les ailleurs pour les garder : /tmp est vidé\n"
        "  au démarrage de la machine.\n"
        "\n"
        "Décalage de lecture :\n"
        "  Chaque lecteur de CD lit le son quelques échantillons trop tôt ou trop tard,\n"
        "  toujours de la même quantité (+6 le plus souvent). Trouvez la valeur de votre\n"
        "  lecteur dans la liste des décalages des lecteurs de la base AccurateRip, par\n"
        "  son fabricant et son modèle ; le journal les donne :\n"
        "    QT_LOGGING_RULES=conwav.disc.info=true conwav\n"
        "  Donnez-la avec offset=N, ou une fois pour toutes dans\n"
        "  $XDG_CONFIG_HOME/conwav/drives.conf (~/.config/conwav/drives.conf) :\n"
        "    [drive]\n"
        "    vendor = HL-DT-ST\n"
        "    model = DVDRAM GH24NSD1\n"
        "    offset = +6\n"
        "  Le son lu sur un CD est gardé, vérifié, dans $XDG_CACHE_HOME/conwav\n"
        "  (~/.cache/conwav, 2 Gio au plus) : une autre qualité ne relit pas le disque.\n"
        "\n"
        "Vérification d'une copie :\n"
        "  Chaque piste lue a son CRC32 et ses sommes AccurateRip v1 et v2. Le verdict\n"
        "  de chaque piste : « exacte (v2, confiance N) » quand N autres copies ont les\n"
        "  mêmes octets, « absente de la base », ou « différente de la base ». Quand\n"
        "  rien ne concorde, le rapport dit quel décalage de lecture aurait concordé.\n"
        "  La réponse de la base, dBAR-nnn-....bin, est cherchée à côté de l'image, puis\n"
        "  dans $XDG_CACHE_HOME/conwav/accuraterip ; par le réseau (5 s au plus)\n"
        "  seulement avec --accuraterip ou « network = yes » dans\n"
        "  $XDG_CONFIG_HOME/conwav/accuraterip.conf. Après une conversion depuis un\n"
        "  disque, le même rapport va dans verification.txt, à côté du son gardé d'un\n"
        "  CD, ou sur la sortie d'erreur pour une image.\n"
        "\n"
        "Exemples :\n"
        "  conwav                            le lecteur C:, puis choisir un lecteur\n"
        "  conwav album.cue                  les pistes de l'image album.cue\n"
        "  conwav --drive E:=/media/moi/CD   le dossier /media/moi/CD sur E:\n"
        "  conwav --demo                     les trois pistes du disque de démonstration\n"
        "  conwav --check album.cue          vérifie l'image album.cue\n"
        "\n"
        "Statut de sortie : 0 quand le programme se termine normalement, 1 quand le disque\n"
        "de démonstration est introuvable, 2 quand la ligne de commande est refusée.\n"
        "Avec --check : 0 quand chaque piste est exacte, 1 quand l'une ne l'est pas, 2 quand\n"
        "le disque n'a pas pu être vérifié.\n")
        .arg(imageExtensionList(true));
}

// With one optical drive and "fG" mapped, the search starts at F, skips F and G whatever their
// case, and returns H.
QChar firstFreeLetter(int opticalDrives, const QString& mappedLetters)
{
    // A negative count is treated as no drive. From 22 drives on, E: to Z: are all held, the start
    // lies past Z and the loop does not run; the upper bound keeps the sum small.
    const int first = u'E' + std::clamp(opticalDrives, 0, 26);
    for (int letter = first; letter <= u'Z'; ++letter)
        if (!mappedLetters.contains(QChar(letter), Qt::CaseInsensitive))
            return QChar(letter);
    return QChar();
}

} // namespace conwav
