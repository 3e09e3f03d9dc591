#include "intl/ErrorTexts.h"

#include "intl/Language.h"

#include <QRegularExpression>
#include <QStringList>
#include <optional>

namespace {
struct ErrorText
{
    const char* key;
    // The text as raised (French but for the system's texts), %1, %2 standing for what it carries.
    const char* french;
};

const ErrorText kErrors[] = {
    {"ErrOpenFile", "Impossible d'ouvrir le fichier %1 : %2"},
    {"ErrReadFile", "Impossible de lire le fichier %1 : %2"},
    {"ErrReadFileOnly", "Impossible de lire le fichier %1"},
    {"ErrWriteFile", "Impossible d'écrire le fichier %1 : %2"},
    {"ErrCreateFile", "Impossible de créer le fichier %1 : %2"},
    {"ErrCreateFolder", "Impossible de créer le dossier %1"},
    {"ErrRemoveFile", "Impossible de supprimer le fichier %1 : %2"},
    {"ErrReadImage", "Impossible de lire l'image %1 : %2"},
    {"ErrNoEndImage", "Aucune image de fin n'est choisie."},
    {"ErrEmptyImage", "Image vide"},
    {"ErrEmptyJpeg", "Fichier JPEG vide"},
    {"ErrBadJpeg", "Image JPEG invalide : %1"},
    {"ErrWrite", "Erreur d'écriture : %1"},
    {"ErrNoCamera", "Aucune caméra n'est connectée"},
    {"ErrFrameSize", "Taille d'image non prise en charge : %1 × %2"},
    {"ErrFrameSize", "Format non supporté : %1 x %2"},
    {"ErrNotCapture", "%1 : ce périphérique ne capture pas de vidéo"},
    {"ErrOtherCamera", "%1 : autre caméra"},
    {"ErrReadMode", "%1 : mode de lecture non pris en charge"},
    {"ErrNoFormat", "%1 : aucun format d'image pris en charge"},
    {"ErrNoCipher", "Chiffrement indisponible"},
    {"ErrUnknown", "Erreur inconnue"},
    {"ErrNoFont", "Aucune police n'est définie pour le texte %1« %2 »"},
    {"ErrWebPort", "Impossible d'activer le serveur Web sur le port %1 : %2"},
    {"ErrNoDriver", "Aucun driver à la position %1"},
    {"ErrDriver", "Driver non compatible, ou erreur de driver"},
    // Raised in both languages, since no table may be loaded when it is shown; with a table the
    // two lines become one.
    {"ErrNoTable", "Table de langue \"%1\" introuvable (tables disponibles : %2)."},
    {"ErrNoTable", "Language table \"%1\" not found (available tables: %2)."},
    {"ErrEmptyTable", "Table de langue \"%1\" vide."},
    {"ErrEmptyTable", "Language table \"%1\" is empty."},
};

// The system's texts that our errors carry (Qt's and the C library's, in English), by the key of
// their line in the tables.
const ErrorText kSystemTexts[] = {
    {"SysDenied", "Permission denied"},
    {"SysNoEntry", "No such file or directory"},
    {"SysNoSpace", "No space left on device"},
    {"SysTooMany", "Too many open files"},
    {"SysReadOnly", "Read-only file system"},
    {"SysNotDir", "Not a directory"},
    {"SysIsDir", "Is a directory"},
    {"SysIsDir", "file to open is a directory"},
    {"SysInUse", "Address already in use"},
};

struct Pattern
{
    QString key;
    QRegularExpression re;
};

QList<Pattern> patterns()
{
    static const QList<Pattern> list = [] {
        QList<Pattern> out;
        static const QRegularExpression placeholder(QStringLiteral("%[12]"));
        for (const ErrorText& e : kErrors) {
            const QStringList parts = QString::fromUtf8(e.french).split(placeholder);
            QStringList escaped;
            for (const QString& part : parts)
                escaped << QRegularExpression::escape(part);
            out.append({QString::fromLatin1(e.key),
                        QRegularExpression(u'^' + escaped.join(QStringLiteral("(.*)")) + u'$',
                                           QRegularExpression::DotMatchesEverythingOption)});
        }
        return out;
    }();
    return list;
}

// A system text in the active language; any other text as it is.
QString localizedArgument(const QString& arg)
{
    for (const ErrorText& e : kSystemTexts) {
        if (arg.compare(QLatin1String(e.french), Qt::CaseInsensitive) != 0)
            continue;
        const QString key = QString::fromLatin1(e.key);
        const QString text = Msg(key);
        return text == key ? arg : text;
    }
    return arg;
}

// The line in the active language, or nothing when it is none of ours.
std::optional<QString> localizedLine(const QString& line)
{
    for (const Pattern& p : patterns()) {
        const QRegularExpressionMatch m = p.re.match(line);
        if (!m.hasMatch())
            continue;
        // Without the line in the table the text stays as raised, not the bare key.
        if (Msg(p.key) == p.key)
            return std::nullopt;
        QStringList args = m.capturedTexts().mid(1);
        for (QString& arg : args)
            arg = localizedArgument(arg);
        return MsgFmt(p.key, args);
    }
    return std::nullopt;
}
} // namespace

QString LocalizedError(const QString& text)
{
    QStringList out;
    std::optional<QString> previous;
    for (const QString& line : text.split(QStringLiteral("\r\n"))) {
        const std::optional<QString> ours = localizedLine(line);
        // One error raised in two languages reads once.
        if (ours && previous && *ours == *previous)
            continue;
        out << ours.value_or(line);
        previous = ours;
    }
    return out.join(QStringLiteral("\r\n"));
}

QStringList ProgramErrorTexts()
{
    QStringList out;
    for (const ErrorText& e : kErrors)
        out << QString::fromUtf8(e.french);
    return out;
}

QStringList SystemErrorTexts()
{
    QStringList out;
    for (const ErrorText& e : kSystemTexts)
        out << QString::fromUtf8(e.french);
    return out;
}
