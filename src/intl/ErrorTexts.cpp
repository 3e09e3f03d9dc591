#include "intl/ErrorTexts.h"

#include "intl/Language.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
struct ErrorText
{
    const char* key;
    // The French text as raised, %1, %2 standing for what it carries.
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
    {"ErrWebPort", "Impossible d'activer le serveur Web sur le port %1 : %2"},
    {"ErrRemoteName", "Nom distant invalide : %1"},
    {"ErrHostKey", "Clé d'hôte invalide"},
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

QString localizedLine(const QString& line)
{
    for (const Pattern& p : patterns()) {
        const QRegularExpressionMatch m = p.re.match(line);
        if (!m.hasMatch())
            continue;
        // Without the line in the table the text stays as raised, not the bare key.
        if (Msg(p.key) == p.key)
            return line;
        return MsgFmt(p.key, m.capturedTexts().mid(1));
    }
    return line;
}
} // namespace

QString LocalizedError(const QString& text)
{
    QStringList lines = text.split(QStringLiteral("\r\n"));
    for (QString& line : lines)
        line = localizedLine(line);
    return lines.join(QStringLiteral("\r\n"));
}
