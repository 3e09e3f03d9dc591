// A history file left by an earlier run (or edited by hand) is loaded, its lines split as the
// history window shows them, and one entry is recorded: the file then holds exactly the lines,
// whether the entry was appended or the file rewritten (a line limit, chosen by the input, trims).
#include "FuzzSetup.h"

#include "history/HistoryLog.h"
#include "platform/Win1252.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = Fuzz::setUp() + QStringLiteral("pixamoor.log");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            Fuzz::fail("the history file cannot be written");
    }

    HistoryLog log;
    log.setFilePath(path);
    log.setClock([] { return QDateTime(QDate(2024, 3, 6), QTime(0, 0, 30)); });
    const std::size_t hash = qHash(bytes);
    log.setOptions(hash % 2 == 0, int(hash % 50) + 1, false);
    log.load();
    const QStringList loaded = log.lines();
    Fuzz::check(loaded == Win1252::decodeLines(bytes), "the lines are not the file's");
    for (const QString& line : loaded)
        Fuzz::check(HistoryLog::splitLine(line).size() == 3, "a line of the window has not three fields");

    log.historize(QStringLiteral("Entrée"));
    const QStringList lines = log.lines();
    Fuzz::check(!lines.isEmpty() && lines.back().contains(QStringLiteral("Entrée")), "the entry is missing");
    Fuzz::check(lines.mid(0, lines.size() - 1) == loaded.mid(loaded.size() - (lines.size() - 1)),
                "the entry changed the lines before it");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        Fuzz::fail("the history file cannot be read");
    Fuzz::check(file.readAll() == Win1252::encodeLines(lines), "the file does not hold the lines", bytes);
    return 0;
}
