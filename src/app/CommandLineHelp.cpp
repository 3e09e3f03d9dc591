/*
 * Builds the text for the help and version requests and writes it to standard output. helpText
 * puts together translated messages: a usage line, wrapped paragraphs, and two-column rows for
 * switches and environment variables. answer picks the version text, or loads the language table
 * chosen from the command line and builds the help. It writes the bytes in the local encoding and
 * returns 0, or 1 with a message on standard error.
 */
#include "app/CommandLineHelp.h"

#include "intl/Language.h"
#include "platform/MakerSite.h"
#include "platform/PixError.h"
#include "platform/VersionInfo.h"

#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Where the descriptions of the switches start, and the width of a terminal.
constexpr qsizetype kColumn = 19;
// This is the wrap limit used by paragraph.
constexpr qsizetype kWidth = 79;

// Names get a two-space indent and are padded to 16 characters, then a space, so the description
// starts at column 19 (2 + 16 + 1). A name longer than 16 characters, such as the timelapse
// switch, stands alone, and its description goes on the next line after 19 spaces.
QString row(const QString& names, const QString& key)
{
    // Names too long for the column take a line of their own.
    if (names.size() > kColumn - 3)
        return QStringLiteral("  ") + names + u'\n' + QString(kColumn, u' ') + Msg(key) + u'\n';
    return QStringLiteral("  ") + names.leftJustified(kColumn - 3) + u' ' + Msg(key) + u'\n';
}

// A paragraph cut into lines of at most kWidth characters, between words.
QString paragraph(const QString& text)
{
    QString out;
    qsizetype lineLength = 0;
    // SkipEmptyParts treats runs of spaces as one. Words are never split, so a word longer than
    // kWidth sits on its own line past the limit.
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        // For example, a line already 75 characters long with a 4-character word gives 75 + 1 + 4
        // = 80, which is over 79, so the word starts a new line.
        if (lineLength > 0 && lineLength + 1 + word.size() > kWidth) {
            out += u'\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            out += u' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
    }
    // The result always ends with a newline; empty text gives "\n" alone.
    return out + u'\n';
}
} // namespace

QString CommandLineHelp::helpText(const QString& programName)
{
    const QString name = QFileInfo(programName).fileName();
    QString text = MsgFmt(QStringLiteral("HelpUsage"), {name}) + u'\n';
    text += paragraph(Msg(QStringLiteral("HelpAbout"))) + u'\n';
    text += Msg(QStringLiteral("HelpSwitches")) + u'\n';
    text += row(QStringLiteral("-hide"), QStringLiteral("HelpHide"));
    text += row(QStringLiteral("-unlocalize"), QStringLiteral("HelpUnlocalize"));
    text += row(QStringLiteral("-FR"), QStringLiteral("HelpFR"));
    text += row(QStringLiteral("-US"), QStringLiteral("HelpUS"));
    text += row(QStringLiteral("-h, --help"), QStringLiteral("HelpHelp"));
    // The leading spaces line the long-only switches up under "--help" in the row above.
    text += row(QStringLiteral("    --version"), QStringLiteral("HelpVersion"));
    text += row(QStringLiteral("    --timelapse YYYY-MM-DD [OUT.mp4]"), QStringLiteral("HelpTimelapse"));
    text += u'\n' + Msg(QStringLiteral("HelpEnvironment")) + u'\n';
    text += row(QStringLiteral("PIXAMOOR_HOME"), QStringLiteral("HelpHome"));
    text += row(QStringLiteral("PIXAMOOR_TRAY"), QStringLiteral("HelpTray"));
    text += u'\n' + paragraph(Msg(QStringLiteral("HelpHeadless")));
    text += paragraph(MsgFmt(QStringLiteral("HelpMore"), {MakerSite::site()}));
    return text;
}

QString CommandLineHelp::versionText()
{
    return QStringLiteral("pixamoor ") + VersionInfo::plainVersion() + u'\n';
}

int CommandLineHelp::answer(const CommandLine& commandLine, const QString& programName)
{
    QString text;
    if (commandLine.request == CommandLine::Request::Version) {
        text = versionText();
    } else {
        const LanguageChoice choice{commandLine.fr, commandLine.us, QString()};
        try {
            LoadLanguageTable(choice.choose(UserLanguage()));
        } catch (const PixError&) {
            // Without a table the keys show; still better than no help.
        }
        text = helpText(programName);
    }
    const QByteArray bytes = text.toLocal8Bit();
    // errno is cleared so that a value left over from earlier is not reported as this write's
    // error.
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size());
    // The stream is flushed even after a short write. The call succeeds only when both the write
    // and the flush do.
    if (std::fflush(stdout) == 0 && written)
        return 0;
    const int error = errno;
    // When neither call set errno, a plain "write error" is printed instead.
    std::fprintf(stderr, "pixamoor: %s\n", error ? std::strerror(error) : "write error");
    return 1;
}
